#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the sanitizer build
# of the unit tests and, unless TRELLOW_SKIP_WINDOWS=1, the Windows builds
# with their tests under Wine. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
trellow_need_packages "${TRELLOW_BUILD_PACKAGES[@]}" "${TRELLOW_PACKAGE_PACKAGES[@]}"

jobs=$(nproc)

if git rev-parse --git-dir >/dev/null 2>&1; then
    echo "== Formatting (clang-format)"
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
fi

if [ "${TRELLOW_SKIP_WINDOWS:-0}" != "1" ] && [ -x scripts/test-windows.sh ]; then
    scripts/test-windows.sh
fi

echo "== Sanitized build (AddressSanitizer + UndefinedBehaviorSanitizer): unit tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -j "$jobs"

echo "== Normal build: every test"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset default -j "$jobs"
