#!/usr/bin/env bash
# Times fnh-publish on a generated release against the standard tools doing the same
# reading and writing (cp -r of the data, md5sum of every file), then a re-publish of
# the unchanged release, which reads both copies and writes nothing.
#   bench/publish/run_publish_bench.sh [BUILD_DIR] [FILES] [FILE_KB] [BIG_MB]
set -euo pipefail
build=${1:-build/linux}
files=${2:-2000} file_kb=${3:-128} big_mb=${4:-256}
publish=$build/fnh-publish updater=$build/FNH_Updater
work=$(mktemp -d "${TMPDIR:-/tmp}/fnh-publish-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/release/dat"
for i in $(seq "$files"); do
  dir=$work/release/dat/folder_$(( i % 50 ))
  mkdir -p "$dir"
  head -c "$(( file_kb * 1024 ))" /dev/urandom > "$dir/file_$i.pck"
done
head -c "$(( big_mb * 1048576 ))" /dev/urandom > "$work/release/dat/big.pck"
cp "$updater" "$work/release/Fernhollow.x86_64"
sync

timed() {  # timed LABEL COMMAND...
  local name=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  printf '%-34s %6.2f s\n' "$name" "$(echo "$end - $start" | bc)"
}

echo "release: $files files of $file_kb KiB and one of $big_mb MiB; $(nproc) cores"
timed "reference: cp -r + md5sum" bash -c "cp -r '$work/release/dat' '$work/copy' && cd '$work/copy' && find . -type f -print0 | xargs -0 md5sum > /dev/null"
timed "fnh-publish (first)" "$publish" --game "$work/release" --updater "$updater" --out "$work/site"
timed "fnh-publish (unchanged)" "$publish" --game "$work/release" --updater "$updater" --out "$work/site"
