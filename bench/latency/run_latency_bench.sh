#!/bin/sh
# Whole update runs of the headless driver against a local nginx seen through a proxy
# that adds 20 ms each way (a 40 ms round trip), with and without the release's
# checksum manifest (/dat/filelist.md5, made here by md5sum as a studio would):
#   1. warm-cache check of 10,000 current files
#   2. fresh download of 1,000 files of 1 MiB
#   3. warm-cache check of 100,000 current files, a large game's release, with the
#      manifest only (one request per file would take over half an hour), and the
#      peak resident memory of that run
#   4. the same check of 100,000 files as a signed release (fnh-publish --sign with the
#      tests' first key, the driver built with the tests' keys), and its peak memory
# The same trees are served twice, once with the manifest and once answering 404 for
# it, so that both runs see the same files. The figures are wall-clock seconds (best of
# FNH_BENCH_REPEAT runs and their median; the slow per-file check runs once) and the
# requests nginx saw. FNH_BENCH_CASES picks cases by number (default "1 2 3 4").
# Usage: run_latency_bench.sh [fnh_run_headless [fnh_delay_proxy [fnh_run_headless_signed [fnh-publish]]]]
# (the "linux" preset builds them all). Needs nginx, openssl, python3, md5sum,
# /usr/bin/time; about 4 GB in $FNH_BENCH_DIR (default /tmp/fnh_latency_bench).
set -eu

DRIVER=$(readlink -f "${1:-build/linux/bench/engine/fnh_run_headless}")
PROXY=$(readlink -f "${2:-build/linux/bench/latency/fnh_delay_proxy}")
SIGNED_DRIVER=$(readlink -f "${3:-build/linux/bench/engine/fnh_run_headless_signed}")
PUBLISH=$(readlink -f "${4:-build/linux/fnh-publish}")
KEY=$(readlink -f "$(dirname "$0")/../../tests/signed/keys/studio_a.key")
CASES=${FNH_BENCH_CASES:-1 2 3 4}
WORK=${FNH_BENCH_DIR:-/tmp/fnh_latency_bench}
REPEAT=${FNH_BENCH_REPEAT:-3}
PORT0=${FNH_BENCH_PORT:-18540}
ONE_WAY_MS=${FNH_BENCH_ONE_WAY_MS:-20}
GAME_EXE=Fernhollow.x86_64

has_case() { case " $CASES " in *" $1 "*) return 0 ;; esac; return 1; }
[ -x "$DRIVER" ] || { echo "no driver at $DRIVER" >&2; exit 2; }
[ -x "$PROXY" ] || { echo "no proxy at $PROXY" >&2; exit 2; }
if has_case 4; then
  for f in "$SIGNED_DRIVER" "$PUBLISH"; do [ -x "$f" ] || { echo "missing: $f" >&2; exit 2; }; done
fi
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup

# ---- server trees (with per-file .md5 texts) and game folders ----
# A tree no chosen case uses is made without files, so that every server has its root.
python3 - "$WORK" "$GAME_EXE" "$BENCH" "$CASES" <<'PY'
import os, sys
work, exe, cases = sys.argv[1], sys.argv[2], sys.argv[4].split()
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from bench_trees import tree
def chosen(case, files):
    return files if case in cases else ()
tree(work, exe, 'small', chosen('1', ((f'small/{i // 100:03d}/f{i:05d}.bin', os.urandom(1024)) for i in range(10000))), True)
# The game executable is current in every folder: only the data files are fetched.
tree(work, exe, 'many', chosen('2', ((f'many/m{i:04d}.bin', os.urandom(1 << 20)) for i in range(1000))), False, local_exe=True)
tree(work, exe, 'huge', chosen('3', ((f'huge/{i // 1000:03d}/f{i:06d}.bin', os.urandom(64)) for i in range(100000))), True)
PY
# The manifest as the README tells a studio to make it.
for t in small many huge; do
  (cd "srv/$t/dat" && xargs -r -d '\n' md5sum -- < filelist.txt > filelist.md5)
done

# The signed release of case 4: a release folder as a studio has it, published and signed,
# and a game folder holding the same files. The driver runs as the updater the site names,
# so no self-update gets in the way.
mkdir -p srv/signed
if has_case 4; then
  mkdir -p bin keys
  cp "$SIGNED_DRIVER" bin/FNH_Updater
  cp "$KEY" keys/studio.key && chmod 600 keys/studio.key
  python3 - "$WORK" "$GAME_EXE" "$BENCH" <<'PY'
import os, sys
work, exe = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from bench_trees import put
for root in ('release/signed', 'game/signed'):
    put(f'{work}/{root}/{exe}', b'the game executable')
for i in range(100000):
    data = os.urandom(64)
    rel = f'huge/{i // 1000:03d}/f{i:06d}.bin'
    put(f'{work}/release/signed/dat/{rel}', data)
    put(f'{work}/game/signed/dat/{rel}', data)
PY
  "$PUBLISH" --game release/signed --updater bin/FNH_Updater --out srv/signed --sign keys/studio.key --release 1 > /dev/null
  rm -rf release
fi

# ---- nginx: each tree with its manifest and without it; proxies in front ----
# port PORT0+1: small with manifest, +2: small without, +3: many with, +4: many without,
# +5: huge with, +6: the signed release;
# the proxy of port p listens on p+10.
server() {
  echo "  server { listen 127.0.0.1:$((PORT0 + $1)) ssl; root $WORK/srv/$2; access_log $WORK/nginx/logs/$1.log bench;"
  [ "$3" = with ] || echo "    location = /dat/filelist.md5 { return 404; }"
  echo "  }"
}
bench_nginx_conf "  log_format bench '\$request_method \$uri \$status';
$(server 1 small with)
$(server 2 small without)
$(server 3 many with)
$(server 4 many without)
$(server 5 huge with)
$(server 6 signed with)"
bench_nginx_start
proxies=""
cleanup() {
  for p in $proxies; do kill "$p" 2>/dev/null || true; done
  bench_nginx_stop
}
trap cleanup EXIT
for n in 1 2 3 4 5 6; do
  # Each proxy ends by itself after an hour should this script be killed.
  "$PROXY" $((PORT0 + 10 + n)) $((PORT0 + n)) "$ONE_WAY_MS" 3600 > "$WORK/proxy$n.out" &
  proxies="$proxies $!"
done
sleep 0.5

# Runs "$@" `times` times after `prepare`, and prints the best wall-clock time in seconds,
# followed by the median in brackets when there was more than one run.
best() {
  times=$1; prepare=$2; shift 2
  all=""
  i=0
  while [ $i -lt "$times" ]; do
    $prepare
    t0=$(now); "$@" > /dev/null || echo "a run did not end up to date: $*" >&2; t1=$(now)
    all="$all $(echo "$t1 - $t0" | bc -l)"
    i=$((i + 1))
  done
  echo $all | tr ' ' '\n' | sort -g | awk '{ t[NR] = $1 } END {
    printf "%.3f", t[1]
    if (NR > 1) printf " (median %.3f)", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
# The best time alone, for ratios.
fastest() { echo "${1%% *}"; }
# run PORT TREE: one update run of the driver against that port; run_signed the same
# with the signed driver.
run() { FNH_UPDATE_HOSTS="localhost:$1" "$DRIVER" --gamedir "$WORK/game/$2"; }
run_signed() { FNH_UPDATE_HOSTS="localhost:$1" "$WORK/bin/FNH_Updater" --gamedir "$WORK/game/$2"; }
# peak PORT TREE [DRIVER]: the peak resident memory of one run, in MiB.
peak() {
  kb=$(FNH_UPDATE_HOSTS="localhost:$1" /usr/bin/time -v "${3:-$DRIVER}" --gamedir "$WORK/game/$2" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
  echo $((kb / 1024))
}
direct() { echo $((PORT0 + $1)); }
delayed() { echo $((PORT0 + 10 + $1)); }
# The requests nginx server n saw per run, over the last `runs` runs since reset_log.
per_run() {
  log="$WORK/nginx/logs/$1.log"
  echo "$(($(wc -l < "$log") / $2)) requests per run, $(($(grep -c '\.bin\.md5 ' "$log" || true) / $2)) of them per-file .md5"
}
reset_log() { : > "$WORK/nginx/logs/$1.log"; }

echo "Through a proxy adding ${ONE_WAY_MS} ms each way ($(nproc) cores):"

# ---- 1: warm-cache check of 10,000 current files ----
if has_case 1; then
  # Every run must end up to date; a run that does not is no figure.
  run "$(direct 1)" small > /dev/null || { echo "the warm-up run failed" >&2; exit 1; }
  reset_log 1
  t_with=$(best "$REPEAT" nothing run "$(delayed 1)" small)
  echo "1. warm check, 10,000 files, with manifest: ${t_with} s (goal < 1 s); $(per_run 1 "$REPEAT")"
  reset_log 2
  t_without=$(best 1 nothing run "$(delayed 2)" small)
  echo "   warm check, 10,000 files, without manifest: ${t_without} s; $(per_run 2 1)"
  echo "   speed-up: $(ratio "$t_without" "$(fastest "$t_with")") x"
fi

# ---- 2: fresh download of 1,000 x 1 MiB ----
if has_case 2; then
  fresh_many() { rm -rf "$WORK/game/many/dat"; }
  reset_log 3
  t_with=$(best "$REPEAT" fresh_many run "$(delayed 3)" many)
  echo "2. fresh 1,000 x 1 MiB, with manifest: ${t_with} s; $(per_run 3 "$REPEAT")"
  reset_log 4
  t_without=$(best "$REPEAT" fresh_many run "$(delayed 4)" many)
  echo "   fresh 1,000 x 1 MiB, without manifest: ${t_without} s; $(per_run 4 "$REPEAT")"
  echo "   with / without: $(ratio "$(fastest "$t_with")" "$(fastest "$t_without")") (goal <= 1)"
  for i in $(seq 0 999); do
    f=$(printf 'm%04d.bin' "$i")
    cmp -s "$WORK/game/many/dat/many/$f" "$WORK/srv/many/dat/many/$f" || { echo "downloaded $f differs" >&2; exit 1; }
  done
fi

# ---- 3: warm-cache check of 100,000 current files ----
if has_case 3; then
  # The warm-up run hashes every file once and saves the cache the timed runs use.
  run "$(direct 5)" huge > /dev/null || { echo "the warm-up run of 100,000 files failed" >&2; exit 1; }
  reset_log 5
  t_with=$(best "$REPEAT" nothing run "$(delayed 5)" huge)
  echo "3. warm check, 100,000 files, with manifest: ${t_with} s (goal < 2 s); $(per_run 5 "$REPEAT")"
  echo "   peak resident memory: $(peak "$(delayed 5)" huge) MiB (goal < 64 MiB)"
fi

# ---- 4: the same with a signed release ----
if has_case 4; then
  run_signed "$(direct 6)" signed > /dev/null || { echo "the warm-up run of the signed release failed" >&2; exit 1; }
  reset_log 6
  t_with=$(best "$REPEAT" nothing run_signed "$(delayed 6)" signed)
  echo "4. warm check, 100,000 files, signed release: ${t_with} s (goal < 2 s); $(per_run 6 "$REPEAT")"
  echo "   peak resident memory: $(peak "$(delayed 6)" signed "$WORK/bin/FNH_Updater") MiB (goal < 64 MiB)"
fi

if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK/srv" "$WORK/game" "$WORK/bin" "$WORK/keys"; fi
