#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and then starts the editor or runs
# every test:
#   ./dev.sh run    build and start the editor
#   ./dev.sh test   build and run every test, cheap stages first; ends with
#                   each stage's time and "N passed, N failed"; exits non-zero
#                   on any failure (logs in build/artifacts/)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

DEB_PACKAGES=(
  cmake ninja-build g++ lld pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libasio-dev
  libcurl4-openssl-dev libssl-dev libicu-dev zlib1g-dev
  nodejs npm
  xvfb xauth webkit2gtk-driver chromium fonts-noto-cjk fonts-dejavu-core fonts-liberation
  desktop-file-utils libglib2.0-bin shared-mime-info ripgrep dbus-daemon xdotool x11-utils openbox curl
  locales libc-l10n clang-format
  g++-mingw-w64-x86-64-posix wine64 googletest
  python3-docx poppler-utils
  libsecret-1-dev gnome-keyring
  xclip python3-gi gir1.2-gtk-3.0 libxtst6
)

install_packages() {
  local missing=()
  for p in "${DEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # A newer Node.js than Debian's may already be on the path; keep it.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    local keep=()
    for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || keep+=("$p"); done
    missing=("${keep[@]+"${keep[@]}"}")
  fi
  if ((${#missing[@]})); then
    echo "== installing Debian packages: ${missing[*]}"
    local sudo=()
    [[ $(id -u) == 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
  fi
}

# The editor speaks Simplified Chinese: system error texts and the GTK file
# dialogs come in Chinese when the zh_CN.UTF-8 locale exists.
install_chinese_locale() {
  if locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$'; then return; fi
  echo "== generating the zh_CN.UTF-8 locale"
  local sudo=()
  [[ $(id -u) == 0 ]] || sudo=(sudo)
  # localedef answers 1 when it wrote the locale with warnings.
  "${sudo[@]}" localedef -i zh_CN -c -f UTF-8 zh_CN.UTF-8 || true
  locale -a 2>/dev/null | grep -qiE '^zh_CN\.utf-?8$' || echo "warning: the zh_CN.UTF-8 locale could not be generated" >&2
}

install_npm() {
  local stamp=ui/node_modules/.lock-stamp
  if [[ ! -f $stamp ]] || ! cmp -s ui/package-lock.json "$stamp"; then
    echo "== installing npm packages from ui/package-lock.json"
    (cd ui && npm ci --no-audit --no-fund) || return 1
    cp ui/package-lock.json "$stamp"
  fi
}

build_ui() {
  echo "== building the interface"
  (cd ui && npm run --silent build)
}

build_app() {
  echo "== building the host"
  configure_app
  cmake --build build -j "$JOBS"
}

build_sanitized_host() {
  echo "== building the host tests with sanitizers"
  configure_sanitized_host
  cmake --build build-asan -j "$JOBS"
}

# The Windows branches of the platform layer, cross-built with mingw-w64; their
# tests run under Wine.
build_windows() {
  echo "== building the Windows branches (mingw-w64)"
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win -j "$JOBS"
}

# ---- the test run: stages, their times, and one count for the whole run ----

STAGE_NAMES=()
STAGE_SECONDS=()
STAGE_OUTCOMES=()
PASSED=0
FAILED=0
FAILED_NAMES=()
# Tests that passed only when run a second time, each with the reason.
SECOND_RUNS=()
STATUS=0

# Runs one stage of the test command and records its time and outcome:
#   stage "name" command [args...]
stage() {
  local name=$1
  shift
  echo "== $name"
  local start=$SECONDS rc=0
  "$@" || rc=$?
  local took=$((SECONDS - start))
  STAGE_NAMES+=("$name")
  STAGE_SECONDS+=("$took")
  if ((rc)); then
    STAGE_OUTCOMES+=(failed)
    STATUS=1
  else
    STAGE_OUTCOMES+=(ok)
  fi
  printf '== %s: %s after %dm%02ds\n' "$name" "${STAGE_OUTCOMES[-1]}" $((took / 60)) $((took % 60))
  return 0
}

# A build that failed counts as one failed test: nothing it would have built
# was tested.
build_step() {
  local what=$1
  shift
  if ! "$@"; then
    echo "!! the build of $what failed" >&2
    FAILED=$((FAILED + 1))
    FAILED_NAMES+=("build: $what")
    return 1
  fi
}

# Runs ctest with the given arguments, its output also in the log, and adds
# its tests to the run's count. Any failure fails the run: a test that fails
# is never run again here.
#   run_ctest LOG ctest-args...
run_ctest() {
  local log=$1
  shift
  local rc=0
  ctest --no-tests=error --output-on-failure "$@" 2>&1 | tee "$log" || rc=1
  count_ctest_log "$log" || rc=1
  return $rc
}

# Adds the counts of ctest's closing line in the log; a log without one (ctest
# itself failed) counts as one failure.
count_ctest_log() {
  local log=$1 line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    FAILED=$((FAILED + BASH_REMATCH[1]))
    PASSED=$((PASSED + BASH_REMATCH[2] - BASH_REMATCH[1]))
    local name
    while read -r name; do FAILED_NAMES+=("$name"); done < <(failed_in_log "$log")
    return 0
  fi
  FAILED=$((FAILED + 1))
  FAILED_NAMES+=("ctest ($log)")
  return 1
}

# The names of the tests ctest listed as failed at the end of its log.
failed_in_log() {
  sed -n '/^The following tests FAILED:/,$p' "$1" | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) .*/\1/p'
}

ARTIFACTS=build/artifacts

configure_sanitized_host() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_HOST_ONLY=ON -DVANTOREL_SANITIZE=ON \
    -DVANTOREL_BENCH=OFF >/dev/null
}

format_check() {
  build_step "the host tests' build folder" configure_sanitized_host || return 1
  run_ctest "$ARTIFACTS/format.log" --test-dir build-asan -R '^host_format$'
}

# The app's build leaves out the host tests: they run in the sanitizer build,
# and building them twice doubled the host's build time.
# The test command leaves out the benchmark programs too: no test runs them,
# and they were a quarter of the app build's compile time.
APP_BENCHES=ON
configure_app() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_HOST_TESTS=OFF \
    -DVANTOREL_BENCH="$APP_BENCHES" >/dev/null
}

ui_lint() { build_step "the app's build folder" configure_app && run_ctest "$ARTIFACTS/lint.log" --test-dir build -R '^ui_lint$'; }
ui_unit() { run_ctest "$ARTIFACTS/ui-unit.log" --test-dir build -R '^ui_unit$'; }
UI_BUILT=0
APP_BUILT=0
ui_build() { build_step "the interface (type check included)" build_ui && UI_BUILT=1; }

host_tests() {
  build_step "the host tests with sanitizers" build_sanitized_host || return 1
  run_ctest "$ARTIFACTS/host-tests.log" --test-dir build-asan -L host -E '^host_format$' -j "$JOBS"
}

app_build() { build_step "the app" build_app && APP_BUILT=1; }

# The embedded interface files and the web fallback mode in Chromium.
browser_tests() {
  run_ctest "$ARTIFACTS/browser-tests.log" --test-dir build -L '^(assets|browser)$' -j 2
}

# The real app under Xvfb, two suites at a time: each has a display and
# folders of its own, and much of a suite's time is spent waiting for the app
# (start-ups, autosave periods), so a second suite uses a core the first one
# leaves idle, even on a two-core machine.
E2E_JOBS=${VANTOREL_E2E_JOBS:-2}
e2e_tests() {
  run_ctest "$ARTIFACTS/e2e-tests.log" --test-dir build -L '^e2e$' -j "$E2E_JOBS"
}

# Runs them in a fresh Wine prefix in a temporary folder, ended and removed
# afterwards. Now and then Wine does not let a program end once it has
# finished (tools/wine_run.sh ends such a program itself, from its own report
# of its tests). Whatever failed all the same runs once more, in a prefix of
# its own; each test that passes only then is named at the end of the run.
windows_tests() {
  build_step "the Windows branches" build_windows || return 1
  local wine_tmp rc=0
  wine_tmp=$(mktemp -d)
  local first=$ARTIFACTS/windows-tests.log again=$ARTIFACTS/windows-tests-again.log
  VANTOREL_WINEPREFIX=$wine_tmp/prefix tools/wine_run.sh --make-prefix || rc=1
  if ! VANTOREL_WINEPREFIX=$wine_tmp/prefix ctest --no-tests=error --test-dir build-win -L windows -j "$JOBS" \
    --output-on-failure 2>&1 | tee "$first"; then
    WINEPREFIX=$wine_tmp/prefix wineserver -k 2>/dev/null || true
    VANTOREL_WINEPREFIX=$wine_tmp/again tools/wine_run.sh --make-prefix || rc=1
    local first_failed
    mapfile -t first_failed < <(failed_in_log "$first")
    echo "== the Windows tests that failed, once more in a fresh Wine prefix: ${first_failed[*]}"
    VANTOREL_WINEPREFIX=$wine_tmp/again ctest --test-dir build-win --rerun-failed -j "$JOBS" --output-on-failure 2>&1 |
      tee "$again" || rc=1
    WINEPREFIX=$wine_tmp/again wineserver -k 2>/dev/null || true
    local still name
    still=$(failed_in_log "$again")
    for name in "${first_failed[@]}"; do
      grep -qxF "$name" <<<"$still" || SECOND_RUNS+=("$name (Wine)")
    done
    # The count: the first run's passes and the second run's outcome of the rest.
    count_ctest_log "$again" || rc=1
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$first" | tail -1 || true)
    if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
      PASSED=$((PASSED + BASH_REMATCH[2] - BASH_REMATCH[1]))
    else
      rc=1
    fi
  else
    count_ctest_log "$first" || rc=1
  fi
  WINEPREFIX=$wine_tmp/prefix wineserver -k 2>/dev/null || true
  rm -rf "$wine_tmp"
  return $rc
}

# The five longest end-to-end suites of the run, from ctest's log.
slowest_suites() {
  [[ -f $1 ]] || return 0
  local lines
  lines=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$1" | sort -rn | head -5)
  [[ -n $lines ]] || return 0
  echo "== slowest end-to-end suites"
  while read -r took name; do printf '  %-36s %6.0fs\n' "$name" "$took"; done <<<"$lines"
}

print_summary() {
  echo
  echo "== stages"
  local i
  for i in "${!STAGE_NAMES[@]}"; do
    printf '  %-36s %4dm%02ds  %s\n' "${STAGE_NAMES[$i]}" $((STAGE_SECONDS[i] / 60)) $((STAGE_SECONDS[i] % 60)) "${STAGE_OUTCOMES[$i]}"
  done
  printf '  %-36s %4dm%02ds\n' "whole run" $((SECONDS / 60)) $((SECONDS % 60))
  slowest_suites "$ARTIFACTS/e2e-tests.log"
  if ((${#FAILED_NAMES[@]})); then
    echo "== failed: ${FAILED_NAMES[*]}"
  fi
  local retried=""
  ((${#SECOND_RUNS[@]})) && retried="; ${#SECOND_RUNS[@]} passed only on a second run: ${SECOND_RUNS[*]}"
  echo "${PASSED} passed, ${FAILED} failed${retried}"
}

install_all() {
  install_packages || return 1
  install_chinese_locale
  install_npm
}

cmd=${1:-}
case "$cmd" in
  run)
    install_packages
    install_chinese_locale
    install_npm
    build_ui
    build_app
    if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
      echo "No display: the editor needs a graphical session (or run it under xvfb-run)." >&2
      exit 1
    fi
    # The Chinese locale unless the caller chose one.
    if [[ -z ${LC_ALL:-}${LC_MESSAGES:-}${LANG:-} ]]; then export LANG=zh_CN.UTF-8; fi
    exec ./build/vantorel "${@:2}"
    ;;
  test)
    APP_BENCHES=OFF
    # Cheap stages first, so that a slip shows in minutes; the long runs of
    # the real app come last. A failing stage does not stop the run: the
    # closing lines give every stage's time and outcome and the count of the
    # whole run.
    stage "set-up" build_step "the set-up (packages, locale, npm packages)" install_all
    mkdir -p "$ARTIFACTS"
    stage "format check" format_check
    stage "lint" ui_lint
    stage "interface unit tests" ui_unit
    stage "interface build and type check" ui_build
    stage "host tests (sanitizers)" host_tests
    # The app embeds the interface's build output: without it, no app.
    ((UI_BUILT)) && stage "app build" app_build
    if ((APP_BUILT)); then
      stage "embedded files and browser tests" browser_tests
      stage "end-to-end tests" e2e_tests
    fi
    stage "Windows branches under Wine" windows_tests
    print_summary
    exit $STATUS
    ;;
  *)
    echo "usage: ./dev.sh run | ./dev.sh test" >&2
    exit 2
    ;;
esac
