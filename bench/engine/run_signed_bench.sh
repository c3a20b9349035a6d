#!/bin/sh
# Signed releases, timed: the headless driver built with the tests' release keys against
# sites that fnh-publish signed with the first of them (tests/signed/keys/studio_a.key).
#   1. warm-cache check of 10,000 current files through a proxy adding 20 ms each way,
#      and the requests it made (the signed release is the one text asked for)
#   2. fresh download of one 1 GiB file, verified by its signed size, MD5 and SHA-256,
#      against md5sum and sha256sum of the same file, measured side by side in this run
# Usage: run_signed_bench.sh [fnh_run_headless_signed [fnh-publish [fnh_delay_proxy]]]
# (the "linux" preset builds all three). Needs nginx, openssl, python3; about 3 GB in
# $FNH_BENCH_DIR (default /tmp/fnh_signed_bench).
set -eu

DRIVER=$(readlink -f "${1:-build/linux/bench/engine/fnh_run_headless_signed}")
PUBLISH=$(readlink -f "${2:-build/linux/fnh-publish}")
PROXY=$(readlink -f "${3:-build/linux/bench/latency/fnh_delay_proxy}")
KEY=$(readlink -f "$(dirname "$0")/../../tests/signed/keys/studio_a.key")
WORK=${FNH_BENCH_DIR:-/tmp/fnh_signed_bench}
REPEAT=${FNH_BENCH_REPEAT:-3}
PORT0=${FNH_BENCH_PORT:-18640}
ONE_WAY_MS=${FNH_BENCH_ONE_WAY_MS:-20}
GAME_EXE=Fernhollow.x86_64

for f in "$DRIVER" "$PUBLISH" "$PROXY"; do [ -x "$f" ] || { echo "missing: $f" >&2; exit 2; }; done
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup

# The driver runs as the updater the sites name, so no self-update gets in the way.
mkdir -p bin keys
cp "$DRIVER" bin/FNH_Updater
cp "$KEY" keys/studio.key && chmod 600 keys/studio.key

# ---- releases, signed sites and game folders ----
python3 - "$WORK" "$GAME_EXE" "$BENCH" <<'PY'
import os, sys
work, exe = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from bench_trees import put
for name in ('small', 'big'):
    put(f'{work}/release/{name}/{exe}', b'the game executable')
    put(f'{work}/game/{name}/{exe}', b'the game executable')
for i in range(10000):
    data = os.urandom(1024)
    rel = f'small/{i // 100:03d}/f{i:05d}.bin'
    put(f'{work}/release/small/dat/{rel}', data)
    put(f'{work}/game/small/dat/{rel}', data)
# The 1 GiB file is built from 1 MiB blocks.
block = os.urandom(1 << 20)
os.makedirs(f'{work}/release/big/dat', exist_ok=True)
with open(f'{work}/release/big/dat/big.bin', 'wb') as f:
    for i in range(1024):
        f.write(block[i:] + block[:i])
PY
for t in small big; do
  "$PUBLISH" --game "release/$t" --updater bin/FNH_Updater --out "srv/$t" --sign keys/studio.key --release 1 > /dev/null
done
rm -rf release/big

bench_nginx_conf "  log_format bench '\$request_method \$uri \$status';
  server { listen 127.0.0.1:$((PORT0 + 1)) ssl; root $WORK/srv/small; access_log $WORK/nginx/logs/small.log bench; }
  server { listen 127.0.0.1:$((PORT0 + 2)) ssl; root $WORK/srv/big; access_log off; }"
bench_nginx_start
"$PROXY" $((PORT0 + 11)) $((PORT0 + 1)) "$ONE_WAY_MS" 3600 > "$WORK/proxy.out" &
proxy=$!
trap 'kill $proxy 2>/dev/null || true; bench_nginx_stop' EXIT
sleep 0.5

run() { FNH_UPDATE_HOSTS="localhost:$1" "$WORK/bin/FNH_Updater" --gamedir "$WORK/game/$2"; }

# ---- 1: warm-cache check of 10,000 files, 40 ms round trip ----
run $((PORT0 + 1)) small > /dev/null || { echo "the warm-up run failed" >&2; exit 1; }
: > nginx/logs/small.log
t_check=$(best nothing run $((PORT0 + 11)) small)
requests=$(($(wc -l < nginx/logs/small.log) / REPEAT))
echo "1. warm check, 10,000 files, signed, 40 ms round trip: ${t_check} s (goal < 1 s), $requests requests per run"

# ---- 2: fresh 1 GiB download against md5sum and sha256sum ----
fresh_big() { rm -rf "$WORK/game/big/dat"; }
t_run=$(best fresh_big run $((PORT0 + 2)) big)
cmp -s game/big/dat/big.bin srv/big/dat/big.bin || { echo "the download differs" >&2; exit 1; }
# Both tools read the file the run just wrote: it is in the page cache, as the download's bytes were.
t_md5=$(best nothing md5sum game/big/dat/big.bin)
t_sha=$(best nothing sha256sum game/big/dat/big.bin)
slower=$(larger "$t_md5" "$t_sha")
echo "2. fresh 1 GiB file, signed: run ${t_run} s, md5sum ${t_md5} s, sha256sum ${t_sha} s," \
     "ratio to the slower $(ratio "$t_run" "$slower") (goal <= 1.10)"

if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK/srv" "$WORK/game" "$WORK/release"; fi
