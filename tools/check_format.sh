#!/usr/bin/env bash
# Fails when a C++ file of the host differs from what clang-format makes of it.
# Fix with: clang-format -i $(find src tests bench tools -name '*.[ch]pp')
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted"
