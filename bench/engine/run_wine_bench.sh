#!/bin/sh
# The Windows build's fresh downloads under Wine, each run side by side with curl in the
# same minute (the machine is shared, so a figure from another minute says little):
#   a. one 1 GiB file                  vs curl -o
#   b. 1,000 files of 1 MiB            vs curl --parallel --parallel-max 3
#   c. the 1 GiB body read to nowhere through WinHTTP alone (fnh_winhttp_read.exe, built
#      beside the driver) vs curl -o /dev/null: the floor that Wine sets for any WinHTTP client
# With a second driver (an older build), both are timed in alternating runs, so that a
# change is measured against what it replaces under the same load.
# Usage: run_wine_bench.sh fnh_run_headless.exe [older fnh_run_headless.exe]
# (the "windows" preset configured with -DFNH_BUILD_BENCH=ON builds the driver and
# test_programs/fnh_trust_ca.exe beside it). Best of $FNH_BENCH_REPEAT (default 3);
# about 4 GB in $FNH_BENCH_DIR (default /tmp/fnh_wine_bench).
# FNH_BENCH_SERVER_COUNTS=1 also runs each driver once more on a 64 MiB file and on the
# 1,000 files with a tracing wineserver and prints how many requests of each kind it made
# (FNH_BENCH_REPEAT=0: only that).
set -eu

DRIVER=$(readlink -f "$1")
OLD_DRIVER=${2:+$(readlink -f "$2")}
WORK=${FNH_BENCH_DIR:-/tmp/fnh_wine_bench}
REPEAT=${FNH_BENCH_REPEAT:-3}
PORT0=${FNH_BENCH_PORT:-18460}

[ -f "$DRIVER" ] || { echo "no driver at $DRIVER" >&2; exit 2; }
TRUST_CA=$(dirname "$DRIVER")/../../test_programs/fnh_trust_ca.exe
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup

python3 - "$WORK" "$BENCH" <<'EOF'
import os, sys, hashlib
work = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
from bench_trees import put, tree
tree(work, 'Fernhollow.exe', 'many', ((f'many/m{i:04d}.bin', os.urandom(1 << 20)) for i in range(1000)), False)
for name, mib in (('big', 1024), ('mid', 64)):
    tree(work, 'Fernhollow.exe', name, (), False)
    root = f'{work}/srv/{name}'
    block, md5 = os.urandom(1 << 20), hashlib.md5()
    with open(f'{root}/dat/{name}.bin', 'wb') as f:
        for i in range(mib):
            piece = block[i:] + block[:i]
            f.write(piece)
            md5.update(piece)
    put(f'{root}/dat/{name}.bin.md5', (md5.hexdigest() + f'  {name}.bin\n').encode())
    put(f'{root}/dat/filelist.txt', f'{name}.bin\n'.encode())
EOF

bench_nginx_conf "  access_log off;
  server { listen 127.0.0.1:$((PORT0 + 1)) ssl; root $WORK/srv/big; }
  server { listen 127.0.0.1:$((PORT0 + 2)) ssl; root $WORK/srv/many; }
  server { listen 127.0.0.1:$((PORT0 + 3)) ssl; root $WORK/srv/mid; }"
bench_nginx_start
export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64
"$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
# Helpers detached from our output, started once so that each run below finds them up.
wineserver -p </dev/null >/dev/null 2>&1 &
trap 'wineserver -k 2>/dev/null || true; bench_nginx_stop' EXIT
sleep 0.5
openssl x509 -in tls/ca.pem -outform der -out tls/ca.der
"$wine" "$TRUST_CA" "Z:$(echo "$WORK/tls/ca.der" | tr / '\\')" </dev/null >/dev/null 2>&1
url() { echo "https://localhost:$(($PORT0 + $1))"; }

python3 -c "
for i in range(1000):
    print(f'url = \"$(url 2)/dat/many/m{i:04d}.bin\"')
    print(f'output = \"$WORK/curl/m{i:04d}.bin\"')
" > curl_many.cfg

fresh() { rm -rf "$WORK/game/$1" "$WORK/curl"; mkdir -p "$WORK/game/$1" "$WORK/curl"; }
win_run() {  # driver port tree
  FNH_UPDATE_HOSTS="localhost:$(($PORT0 + $2))" "$wine" "$1" --gamedir "Z:$(echo "$WORK/game/$3" | tr / '\\')" \
    </dev/null >/dev/null
}
curl_big() { curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 -o "$WORK/curl/big.bin" "$(url 1)/dat/big.bin"; }
curl_many() { curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 --parallel --parallel-max 3 --config curl_many.cfg; }

# Seconds taken by "$@" after `fresh TREE`.
timed() {
  tree=$1; shift
  fresh "$tree"
  t0=$(now); "$@"; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
lesser() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# One case: REPEAT rounds, each timing curl, the driver and the older driver one after the other.
bench_case() {  # label port tree curl-function
  label=$1 port=$2 tree=$3 reference=$4
  best_curl="" best_new="" best_old=""
  i=0
  while [ $i -lt "$REPEAT" ]; do
    best_curl=$(lesser "$best_curl" "$(timed "$tree" "$reference")")
    best_new=$(lesser "$best_new" "$(timed "$tree" win_run "$DRIVER" "$port" "$tree")")
    cmp -s "$WORK/game/$tree/dat/$tree.bin" "$WORK/srv/$tree/dat/$tree.bin" 2>/dev/null ||
      [ "$tree" = many ] || echo "the Windows copy differs" >&2
    if [ -n "$OLD_DRIVER" ]; then
      best_old=$(lesser "$best_old" "$(timed "$tree" win_run "$OLD_DRIVER" "$port" "$tree")")
    fi
    i=$((i + 1))
  done
  line=$(printf '%s: Wine %.3f s, curl %.3f s, ratio %s' "$label" "$best_new" "$best_curl" "$(ratio "$best_new" "$best_curl")")
  if [ -n "$OLD_DRIVER" ]; then
    line="$line; older build $(printf '%.3f' "$best_old") s, ratio $(ratio "$best_old" "$best_curl")"
  fi
  echo "$line (goal <= 1.5)"
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$REPEAT" -gt 0 ]; then
  bench_case "a. fresh 1 GiB file" 1 big curl_big
  bench_case "b. fresh 1,000 x 1 MiB" 2 many curl_many
  floor=$(dirname "$DRIVER")/fnh_winhttp_read.exe
  if [ -f "$floor" ]; then
    best_floor="" best_null=""
    i=0
    while [ $i -lt "$REPEAT" ]; do
      t0=$(now); curl -s --no-progress-meter --cacert "$SSL_CERT_FILE" --http1.1 -o /dev/null "$(url 1)/dat/big.bin"; t1=$(now)
      best_null=$(lesser "$best_null" "$(echo "$t1 - $t0" | bc -l)")
      best_floor=$(lesser "$best_floor" "$("$wine" "$floor" localhost $((PORT0 + 1)) /dat/big.bin </dev/null | cut -d' ' -f1)")
      i=$((i + 1))
    done
    echo "c. 1 GiB body to nowhere: WinHTTP alone $(printf '%.3f' "$best_floor") s, curl $(printf '%.3f' "$best_null") s, ratio $(ratio "$best_floor" "$best_null")"
  fi
fi

# wineserver requests of one download, by kind (the most frequent first), from a
# server of its own that traces every request. The prefix's own services start with the
# first program, run before counting; the driver's start-up is counted.
server_counts() {  # driver label port tree
  wineserver -k 2>/dev/null || true
  wineserver -f -d1 </dev/null >/dev/null 2>"$WORK/server.full" &
  sleep 1
  "$wine" "$TRUST_CA" "Z:$(echo "$WORK/tls/ca.der" | tr / '\\')" </dev/null >/dev/null 2>&1
  sleep 1
  from=$(wc -l < "$WORK/server.full")
  fresh "$4"
  FNH_UPDATE_HOSTS="localhost:$(($PORT0 + $3))" "$wine" "$1" --gamedir "Z:$(echo "$WORK/game/$4" | tr / '\\')" \
    </dev/null >/dev/null 2>&1 || echo "the traced run failed" >&2
  wineserver -k 2>/dev/null || true
  wait
  tail -n +"$((from + 1))" "$WORK/server.full" > "$WORK/server.$4.log"
  grep -E '^[0-9a-f]+: [a-z_]+\(' "$WORK/server.$4.log" | grep -v ') = ' | sed 's/^[0-9a-f]*: \([a-z_]*\).*/\1/' |
    sort | uniq -c | sort -rn > "$WORK/server.counts"
  echo "wineserver requests, $2, $1: $(awk '{ n += $1 } END { print n }' "$WORK/server.counts") in all"
  head -12 "$WORK/server.counts"
}
if [ -n "${FNH_BENCH_SERVER_COUNTS:-}" ]; then
  for driver in "$DRIVER" $OLD_DRIVER; do
    server_counts "$driver" "one 64 MiB file" 3 mid
    server_counts "$driver" "1,000 x 1 MiB" 2 many
  done
fi

wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK/srv" "$WORK/game" "$WORK/curl" "$WORK/wineprefix"; fi
