#!/usr/bin/env bash
# Builds both platforms and runs every test: natively under the sanitizers, and the
# Windows build under Wine; then the threaded tests under ThreadSanitizer and each
# fuzzer for a few seconds. Exits non-zero if anything fails.
#
# The native fast tier (ctest label "fast") runs first and the script stops at its first
# failure, so a broken change is reported within minutes; then the Windows suite, whole,
# and the rest of the native tests (the slow tier, and any test without a tier), every
# failure there reported before the script exits. The Windows suite runs in one go: a
# second Wine session started right after a first one has had tests start Wine's
# helper processes on ctest's pipe, which then waits for them (minutes, or a time-out).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
jobs=$(nproc)
native=${FNH_NATIVE_PRESET:-ci-linux}
windows=${FNH_WINDOWS_PRESET:-ci-windows}

cmake --preset "$native" -B build/$native >/dev/null
cmake --build build/$native -j "$jobs"
echo "== Linux tests (ASan+UBSan), fast tier"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/$native -j "$jobs" --output-on-failure -L '^fast$' --stop-on-failure

cmake --preset "$windows" -B build/$windows >/dev/null
cmake --build build/$windows -j "$jobs"

status=0
echo "== Windows tests under Wine"
tools/run_wine_tests.sh build/$windows -j "$jobs" || status=1
echo "== Linux tests (ASan+UBSan), the rest"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/$native -j "$jobs" --output-on-failure -LE '^(fast|exhaustive)$' || status=1

echo "== Threaded tests under ThreadSanitizer"
cmake --preset ci-tsan >/dev/null
cmake --build --preset ci-tsan -j "$jobs"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan_suppressions.txt" \
  ctest --test-dir build/ci-tsan -L threads -j "$jobs" --output-on-failure || status=1

echo "== Fuzzers"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
tools/run_fuzzers.sh build/fuzz || status=1
exit $status
