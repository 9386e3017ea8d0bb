#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and then starts the editor or runs
# every test:
#   ./dev.sh run    build and start the editor
#   ./dev.sh test   build and run every test
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

DEB_PACKAGES=(
  cmake ninja-build g++ pkg-config git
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
  xclip python3-gi gir1.2-gtk-3.0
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
    (cd ui && npm ci --no-audit --no-fund)
    cp ui/package-lock.json "$stamp"
  fi
}

build_ui() {
  echo "== building the interface"
  (cd ui && npm run --silent build)
}

build_app() {
  echo "== building the host"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "$JOBS"
}

build_sanitized_host() {
  echo "== building the host tests with sanitizers"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_HOST_ONLY=ON -DVANTOREL_SANITIZE=ON \
    -DVANTOREL_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$JOBS"
}

# The Windows branches of the platform layer, cross-built with mingw-w64; their
# tests run under Wine.
build_windows() {
  echo "== building the Windows branches (mingw-w64)"
  cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win -j "$JOBS"
}

# Runs them in a fresh Wine prefix in a temporary folder, ended and removed
# afterwards. Now and then Wine's server stops answering and programs that
# have finished their work never exit; the tests that failed then run once
# more, in a prefix of their own.
run_windows_tests() {
  local wine_tmp
  wine_tmp=$(mktemp -d)
  local rc=0
  if ! VANTOREL_WINEPREFIX=$wine_tmp/prefix ctest --test-dir build-win -L windows -j "$JOBS" --output-on-failure; then
    WINEPREFIX=$wine_tmp/prefix wineserver -k 2>/dev/null || true
    echo "== the Windows tests that failed, once more in a fresh Wine prefix"
    VANTOREL_WINEPREFIX=$wine_tmp/again ctest --test-dir build-win --rerun-failed -j "$JOBS" --output-on-failure || rc=1
    WINEPREFIX=$wine_tmp/again wineserver -k 2>/dev/null || true
  fi
  WINEPREFIX=$wine_tmp/prefix wineserver -k 2>/dev/null || true
  rm -rf "$wine_tmp"
  return $rc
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
    install_packages
    install_chinese_locale
    install_npm
    build_ui
    build_app
    build_sanitized_host
    build_windows
    status=0
    mkdir -p build/artifacts
    echo "== host tests (sanitizers)"
    ctest --test-dir build-asan -L host -j "$JOBS" --output-on-failure 2>&1 | tee build/artifacts/host-tests.log || status=1
    echo "== interface, browser and end-to-end tests"
    # A run of the real app under Xvfb that fails is run once more: the window
    # system and the web view's timing are shared with everything else on the
    # machine. Both runs are in the log.
    ctest --test-dir build -LE host -j 2 --repeat until-pass:2 --output-on-failure 2>&1 | tee build/artifacts/app-tests.log || status=1
    echo "== Windows branches under Wine"
    run_windows_tests 2>&1 | tee build/artifacts/windows-tests.log || status=1
    passed=0; failed=0
    for log in build/artifacts/host-tests.log build/artifacts/app-tests.log build/artifacts/windows-tests.log; do
      line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
      if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
      else
        status=1
      fi
    done
    echo "${passed} passed, ${failed} failed"
    exit $status
    ;;
  *)
    echo "usage: ./dev.sh run | ./dev.sh test" >&2
    exit 2
    ;;
esac
