#!/bin/sh
# Whole update runs of the headless driver against a local nginx, timed against
# reference tools on the same files:
#   1. warm-cache check of 10,000 small files   vs curl --parallel --parallel-max 3 (the .md5 URLs)
#   2. fresh download of one 1 GiB file          vs the slower of md5sum of it and dd writing it
#                                                   with conv=fdatasync, and vs curl then md5sum
#      fresh download of 1,000 files of 1 MiB    vs curl --parallel --parallel-max 3, then one sync
#      fresh download of 100 files of 10 MiB     vs the larger of curl --parallel 3 and md5sum
#   3. cold check (no cache) of 2 GiB in 200 files vs md5sum
#   4. peak resident memory while downloading the 1 GiB file (/usr/bin/time -v)
#   5. with a Windows driver: the three fresh downloads under Wine, against curl
# Usage: run_engine_bench.sh [path to fnh_run_headless [path to fnh_run_headless.exe]]
# (the "linux" preset builds the first; the second comes from the "windows" preset
# configured with -DFNH_BUILD_BENCH=ON, whose test programs include fnh_trust_ca.exe).
# Needs nginx, curl, openssl, python3; about 14 GB in $FNH_BENCH_DIR (default /tmp/fnh_engine_bench).
# FNH_BENCH_ONLY=fresh runs the two durable fresh downloads of 2 alone (about 5 GB).
set -eu

DRIVER=$(readlink -f "${1:-build/linux/bench/engine/fnh_run_headless}")
WIN_DRIVER=${2:+$(readlink -f "$2")}
WORK=${FNH_BENCH_DIR:-/tmp/fnh_engine_bench}
REPEAT=${FNH_BENCH_REPEAT:-3}
ONLY=${FNH_BENCH_ONLY:-}
PORT0=${FNH_BENCH_PORT:-18440}
GAME_EXE=Fernhollow.x86_64

[ -x "$DRIVER" ] || { echo "no driver at $DRIVER" >&2; exit 2; }
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup

# ---- server trees and game folders ----
python3 - "$WORK" "$GAME_EXE" "$BENCH" "$ONLY" <<'EOF'
import hashlib, os, sys
work, exe, only = sys.argv[1], sys.argv[2], sys.argv[4]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from bench_trees import put, tree
if not only:
    tree(work, exe, 'small', ((f'small/{i // 100:03d}/f{i:05d}.bin', os.urandom(1024)) for i in range(10000)), True)
    tree(work, exe, 'cold', ((f'cold/c{i:03d}.bin', os.urandom(10 << 20)) for i in range(200)), True)
    tree(work, exe, 'ten', ((f'ten/t{i:03d}.bin', os.urandom(10 << 20)) for i in range(100)), False)
tree(work, exe, 'many', ((f'many/m{i:04d}.bin', os.urandom(1 << 20)) for i in range(1000)), False)
# The 1 GiB file is built from 1 MiB blocks, its digest taken along the way.
tree(work, exe, 'big', (), False)
root = f'{work}/srv/big'
block, md5 = os.urandom(1 << 20), hashlib.md5()
with open(f'{root}/dat/big.bin', 'wb') as f:
    for i in range(1024):
        piece = block[i:] + block[:i]
        f.write(piece)
        md5.update(piece)
put(f'{root}/dat/big.bin.md5', (md5.hexdigest() + '  big.bin\n').encode())
put(f'{root}/dat/filelist.txt', b'big.bin\n')
EOF

# ---- nginx, one server per tree ----
bench_nginx_conf "  access_log off;
  server { listen 127.0.0.1:$((PORT0 + 1)) ssl; root $WORK/srv/small; }
  server { listen 127.0.0.1:$((PORT0 + 2)) ssl; root $WORK/srv/many; }
  server { listen 127.0.0.1:$((PORT0 + 3)) ssl; root $WORK/srv/big; }
  server { listen 127.0.0.1:$((PORT0 + 4)) ssl; root $WORK/srv/cold; }
  server { listen 127.0.0.1:$((PORT0 + 5)) ssl; root $WORK/srv/ten; }"
bench_nginx_start
trap bench_nginx_stop EXIT
sleep 0.5
url() { echo "https://localhost:$(($PORT0 + $1))"; }

run() { FNH_UPDATE_HOSTS="localhost:$(($PORT0 + $1))" "$DRIVER" --gamedir "$WORK/game/$2"; }
warm_page_cache() { cat "$@" > /dev/null; }

# ---- 1: warm-cache check of 10,000 small files ----
if [ -z "$ONLY" ]; then
run 1 small > /dev/null  # hashes everything once and saves the cache
python3 -c "
import sys
for i in range(10000):
    print(f'url = \"$(url 1)/dat/small/{i // 100:03d}/f{i:05d}.bin.md5\"')
    print('output = \"/dev/null\"')
" > curl_small.cfg
t_run=$(best nothing run 1 small)
t_curl=$(best nothing curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_small.cfg)
echo "1. warm check, 10,000 files: run ${t_run} s, curl ${t_curl} s, ratio $(ratio "$t_run" "$t_curl") (goal <= 1.25)"
fi

# ---- 2: fresh downloads ----
fresh_big() { rm -rf "$WORK/game/big" "$WORK/curl_big"; mkdir -p "$WORK/game/big" "$WORK/curl_big"; }
curl_big() { curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 -o "$WORK/curl_big/big.bin" "$(url 3)/dat/big.bin"; }
curl_then_md5sum() { curl_big && md5sum "$WORK/curl_big/big.bin"; }
t_run=$(best fresh_big run 3 big)
t_curl=$(best fresh_big curl_big)
cmp -s "$WORK/curl_big/big.bin" "$WORK/srv/big/dat/big.bin" || echo "curl copy differs" >&2
# md5sum of the file curl just wrote: it is in the page cache, as the download's bytes are.
t_md5=$(best nothing md5sum "$WORK/curl_big/big.bin")
t_both=$(best fresh_big curl_then_md5sum)
# The floor of durable writing: the same GiB, read from the page cache, written and synced.
dd_big() { dd if="$WORK/srv/big/dat/big.bin" of="$WORK/curl_big/dd.bin" bs=1M conv=fdatasync 2>/dev/null; }
warm_page_cache "$WORK/srv/big/dat/big.bin"
t_dd=$(best fresh_big dd_big)
t_floor=$(larger "$t_md5" "$t_dd")
echo "2a. fresh 1 GiB file: run ${t_run} s, md5sum ${t_md5} s, dd conv=fdatasync ${t_dd} s, ratio to the slower $(ratio "$t_run" "$t_floor") (goal <= 1.10)"
echo "    curl then md5sum ${t_both} s, ratio $(ratio "$t_run" "$t_both") (goal <= 0.65); curl alone ${t_curl} s"

python3 -c "
for i in range(1000):
    print(f'url = \"$(url 2)/dat/many/m{i:04d}.bin\"')
    print(f'output = \"$WORK/curl_many/m{i:04d}.bin\"')
" > curl_many.cfg
fresh_many() { rm -rf "$WORK/game/many" "$WORK/curl_many"; mkdir -p "$WORK/game/many" "$WORK/curl_many"; }
t_run=$(best fresh_many run 2 many)
curl_many() { curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_many.cfg; }
# The updater's files are durable when it ends; curl's are once a sync has followed.
curl_many_synced() { curl_many && sync; }
t_curl=$(best fresh_many curl_many)
t_synced=$(best fresh_many curl_many_synced)
echo "2b. fresh 1,000 x 1 MiB: run ${t_run} s, curl then sync ${t_synced} s, ratio $(ratio "$t_run" "$t_synced") (goal <= 1.15); curl alone ${t_curl} s"

if [ -z "$ONLY" ]; then
python3 -c "
for i in range(100):
    print(f'url = \"$(url 5)/dat/ten/t{i:03d}.bin\"')
    print(f'output = \"$WORK/curl_ten/t{i:03d}.bin\"')
" > curl_ten.cfg
fresh_ten() { rm -rf "$WORK/game/ten" "$WORK/curl_ten"; mkdir -p "$WORK/game/ten" "$WORK/curl_ten"; }
t_run=$(best fresh_ten run 5 ten)
t_curl=$(best fresh_ten curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_ten.cfg)
t_md5=$(best nothing md5sum "$WORK"/curl_ten/*.bin)
t_ref=$(larger "$t_curl" "$t_md5")
echo "2c. fresh 100 x 10 MiB: run ${t_run} s, curl ${t_curl} s, md5sum ${t_md5} s, ratio to the larger $(ratio "$t_run" "$t_ref") (goal <= 1.15)"

# ---- 3: cold check of 2 GiB in 200 files ----
no_cache() { rm -f "$WORK/game/cold/dat/.fnh_md5cache"; warm_page_cache "$WORK"/game/cold/dat/cold/*.bin; }
t_run=$(best no_cache run 4 cold)
t_md5=$(best no_cache md5sum "$WORK"/game/cold/dat/cold/*.bin)
echo "3. cold check, 200 x 10 MiB: run ${t_run} s, md5sum ${t_md5} s, ratio $(ratio "$t_run" "$t_md5") (goal < 1)"

# ---- 4: peak memory of the 1 GiB download ----
fresh_big
rss=$(FNH_UPDATE_HOSTS="localhost:$(($PORT0 + 3))" /usr/bin/time -v "$DRIVER" --gamedir "$WORK/game/big" 2>&1 >/dev/null |
  sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "4. peak RSS, 1 GiB download: $(($rss / 1024)) MiB (${rss} KiB; goal < 32 MiB)"
cmp -s "$WORK/game/big/dat/big.bin" "$WORK/srv/big/dat/big.bin" || echo "downloaded copy differs" >&2
fi

# ---- 5: the Windows build under Wine ----
if [ -n "$WIN_DRIVER" ]; then
  export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
  wine=/usr/lib/wine/wine64
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  # Helpers detached from our output, started once so that each run below finds them up.
  wineserver -p </dev/null >/dev/null 2>&1 &
  trap 'wineserver -k 2>/dev/null || true; bench_nginx_stop' EXIT
  openssl x509 -in tls/ca.pem -outform der -out tls/ca.der
  "$wine" "$(dirname "$WIN_DRIVER")/../../test_programs/fnh_trust_ca.exe" "Z:$(echo "$WORK/tls/ca.der" | tr / '\\')" </dev/null >/dev/null 2>&1
  win_run() {
    FNH_UPDATE_HOSTS="localhost:$(($PORT0 + $1))" "$wine" "$WIN_DRIVER" --gamedir "Z:$(echo "$WORK/game/$2" | tr / '\\')" </dev/null
  }
  t_run=$(best fresh_big win_run 3 big)
  cmp -s "$WORK/game/big/dat/big.bin" "$WORK/srv/big/dat/big.bin" || echo "Windows copy differs" >&2
  t_curl=$(best fresh_big curl_big)
  echo "5a. Windows under Wine, fresh 1 GiB file: run ${t_run} s, curl ${t_curl} s, ratio $(ratio "$t_run" "$t_curl")"
  t_run=$(best fresh_many win_run 2 many)
  t_curl=$(best fresh_many curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_many.cfg)
  echo "5b. Windows under Wine, fresh 1,000 x 1 MiB: run ${t_run} s, curl ${t_curl} s, ratio $(ratio "$t_run" "$t_curl")"
  if [ -z "$ONLY" ]; then
    t_run=$(best fresh_ten win_run 5 ten)
    t_curl=$(best fresh_ten curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_ten.cfg)
    echo "5c. Windows under Wine, fresh 100 x 10 MiB: run ${t_run} s, curl ${t_curl} s, ratio $(ratio "$t_run" "$t_curl")"
  fi
  wineserver -k 2>/dev/null || true
fi

if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK/srv" "$WORK/game" "$WORK/curl_big" "$WORK/curl_many" "$WORK/curl_ten" "$WORK/wineprefix"; fi
