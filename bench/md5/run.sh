#!/usr/bin/env bash
# md5_file against md5sum on the same 1 GiB file (cached), best of three runs each.
# Usage: bench/md5/run.sh BUILD_DIR   (an optimised native build, e.g. build/linux)
set -euo pipefail
build=${1:-build/linux}
file=$build/bench_md5_1g.bin
[ -f "$file" ] || head -c 1073741824 /dev/urandom > "$file"
cat "$file" > /dev/null
best() {
  local best=999999
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N)
    best=$(echo "$t1 - $t0" | bc -l | awk -v b="$best" '{print ($1 < b) ? $1 : b}')
  done
  echo "$best"
}
[ "$("$build/bench/md5/fnh_md5_file" "$file" | cut -d' ' -f1)" = "$(md5sum "$file" | cut -d' ' -f1)" ] || { echo "digests differ"; exit 1; }
ours=$(best "$build/bench/md5/fnh_md5_file" "$file")
ref=$(best md5sum "$file")
printf 'md5_file %.3f s   md5sum %.3f s   ratio %.3f\n' "$ours" "$ref" "$(echo "$ours / $ref" | bc -l)"
