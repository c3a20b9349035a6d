#!/usr/bin/env bash
# Runs every libFuzzer target of a "fuzz" build for a bounded time, starting from the
# committed corpus in fuzz/corpus/<target> (which also holds the inputs of earlier
# findings, so each of them is replayed first). New corpus entries go to a temporary
# folder; the committed corpus is only changed by hand.
#
#   tools/run_fuzzers.sh build/fuzz            # 8 s per target (CI)
#   tools/run_fuzzers.sh build/fuzz 600        # a longer hunt, 10 minutes per target
#   FNH_FUZZ_KEEP=1 tools/run_fuzzers.sh build/fuzz 600
#                                              # ... and merge what it found into fuzz/corpus
# A finding stops its target; its input is left in the temporary folder named in the output.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: run_fuzzers.sh <fuzz build folder> [seconds per target]}
seconds=${2:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/fnh_fuzz.XXXXXX")
status=0
total_runs=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus=fuzz/corpus/$name
  mkdir -p "$work/$name/new" "$work/$name/found"
  log=$work/$name/log
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$work/$name/found/" \
       "$work/$name/new" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    total_runs=$((total_runs + ${runs:-0}))
    echo "fuzz_$name: ${runs:-?} runs, no finding"
    if [ "${FNH_FUZZ_KEEP:-}" = 1 ]; then
      "$target" -merge=1 -max_len=65536 "$corpus" "$work/$name/new" >/dev/null 2>&1
    fi
  else
    status=1
    echo "fuzz_$name: FINDING (inputs in $work/$name/found)"
    tail -n 40 "$log"
  fi
done
echo "fuzzers: $total_runs runs in all"
[ $status -eq 0 ] && rm -rf "$work"
exit $status
