#!/bin/sh
# The HTTP client against curl on a local nginx (see net_bench.cpp for what is timed).
# Usage: bench/net/run_net_bench.sh [BUILD_DIR]  - an optimised native build (the
# "linux" preset); it is configured and built there when needed. Needs nginx, curl
# and about 1 GiB in $FNH_BENCH_DIR (default /tmp/fnh_net_bench).
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$src/build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -S "$src" -B "$build" >/dev/null
cmake --build "$build" -j4 --target fnh_net_bench fnh_test_servers >/dev/null
exec "$build/bench/net/fnh_net_bench" "${FNH_BENCH_DIR:-/tmp/fnh_net_bench}"
