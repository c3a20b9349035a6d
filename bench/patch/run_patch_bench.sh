#!/bin/sh
# Patch downloads of a large game pack: a pack of FNH_PATCH_MB MiB (default 2048) made of
# incompressible assets of 4 KiB to 16 MiB, changed four ways, published by fnh-publish
# (which writes its block list), and brought up to date by the headless driver over the
# old copy:
#   a. 5 % of the pack replaced in unaligned 1 MiB regions
#   b. 300 KiB inserted near the start (everything after it shifts)
#   c. 20 assets of 1-5 MiB replaced by ones of other sizes
#   d. b and a together
# For each case: the bytes nginx sent (block list included) against the floor (the new
# bytes that exist nowhere in the old pack) and the pack's size, and the requests. For
# case d also: the time through a proxy adding 20 ms each way capped at 10 MiB/s beside
# the whole pack's download through the same link; the time over plain loopback beside
# md5sum of the old pack and dd conv=fdatasync of the new one; the matching pass alone
# beside md5sum; the run's peak resident memory; and the block list's making beside
# sha256sum of the pack (FNH_PATCH_CASES picks cases, default "a b c d"; FNH_PATCH_LINK=0
# leaves out the timing through the capped link). Files are dropped from the page cache only by being new; every
# reference reads what the run reads, from the same cache state.
# Usage: run_patch_bench.sh [fnh_run_headless [fnh_delay_proxy [fnh-publish [fnh_patch_tool]]]]
# (the "linux" preset with FNH_BUILD_BENCH builds them). Needs nginx, openssl, python3,
# md5sum, sha256sum, dd, /usr/bin/time, bc; about 4.5 times the pack's size in
# $FNH_BENCH_DIR (default /tmp/fnh_patch_bench), removed at the end.
set -eu

DRIVER=$(readlink -f "${1:-build/linux/bench/engine/fnh_run_headless}")
PROXY=$(readlink -f "${2:-build/linux/bench/latency/fnh_delay_proxy}")
PUBLISH=$(readlink -f "${3:-build/linux/fnh-publish}")
TOOL=$(readlink -f "${4:-build/linux/bench/patch/fnh_patch_tool}")
WORK=${FNH_BENCH_DIR:-/tmp/fnh_patch_bench}
PACK_MB=${FNH_PATCH_MB:-2048}
RATE=${FNH_PATCH_RATE:-10485760}
ONE_WAY_MS=${FNH_BENCH_ONE_WAY_MS:-20}
PORT0=${FNH_BENCH_PORT:-18640}
GAME_EXE=Fernhollow.x86_64
for f in "$DRIVER" "$PROXY" "$PUBLISH" "$TOOL"; do [ -x "$f" ] || { echo "missing: $f" >&2; exit 2; }; done
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup
mkdir -p bin release/dat/maps game/dat/maps srv
cp "$DRIVER" bin/FNH_Updater
printf 'the game executable' > release/$GAME_EXE
cp release/$GAME_EXE game/$GAME_EXE

# ---- the old pack and each case's new one ----
# make_pack.py old: writes old.pck and assets.txt; make_pack.py CASE: writes new.pck and
# prints the floor in bytes.
cat > make_pack.py <<'PY'
import os, random, sys
MIB = 1 << 20
work, size_mb, case = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(27)
old_path, new_path = f'{work}/old.pck', f'{work}/release/dat/maps/forest.pck'
def write_random(out, count):
    while count > 0:
        n = min(count, 8 * MIB)
        out.write(os.urandom(n))
        count -= n
if case == 'old':
    total, assets = size_mb * MIB, []
    with open(old_path, 'wb') as out:
        at = 0
        while at < total:
            n = min(int(4096 * (4096 ** rng.random())), total - at)  # 4 KiB to 16 MiB, log-uniform
            write_random(out, n)
            assets.append((at, n))
            at += n
    with open(f'{work}/assets.txt', 'w') as f:
        f.writelines(f'{a} {n}\n' for a, n in assets)
    sys.exit(0)
size = os.path.getsize(old_path)
assets = [tuple(map(int, line.split())) for line in open(f'{work}/assets.txt')]
edits = []  # (offset in old, bytes removed, new bytes inserted)
if case in ('a', 'd'):
    count = int(size * 0.05) // MIB
    starts = sorted(rng.sample(range(64 * MIB, size - 2 * MIB, 3 * MIB + 4097), count))
    edits += [(s + rng.randrange(1, 65535), MIB, MIB) for s in starts]
if case in ('b', 'd'):
    edits.append((MIB + 12345, 0, 300 * 1024))
if case == 'c':
    fits = [a for a in assets if MIB <= a[1] <= 5 * MIB]
    picks = rng.sample(fits, min(20, len(fits)))
    edits += [(a, n, rng.randrange(MIB, 5 * MIB)) for a, n in picks]
edits.sort()
floor = 0
with open(old_path, 'rb') as old, open(new_path, 'wb') as out:
    at = 0
    for offset, removed, inserted in edits:
        old.seek(at)
        left = offset - at
        while left > 0:
            chunk = old.read(min(left, 8 * MIB))
            out.write(chunk)
            left -= len(chunk)
        write_random(out, inserted)
        floor += inserted
        at = offset + removed
    old.seek(at)
    while True:
        chunk = old.read(8 * MIB)
        if not chunk:
            break
        out.write(chunk)
print(floor)
PY
python3 make_pack.py "$WORK" "$PACK_MB" old
SIZE=$(stat -c %s old.pck)

# ---- nginx, and the proxy with the player's line in front of it ----
bench_nginx_conf "  log_format patch '\$request_method \$body_bytes_sent \$uri';
  server { listen 127.0.0.1:$((PORT0 + 1)) ssl; root $WORK/srv; access_log $WORK/nginx/logs/patch.log patch; }"
bench_nginx_start
"$PROXY" $((PORT0 + 2)) $((PORT0 + 1)) "$ONE_WAY_MS" 3600 "$RATE" > proxy.out &
proxy=$!
cleanup() {
  kill "$proxy" 2>/dev/null || true
  bench_nginx_stop
  if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK"; fi
}
trap cleanup EXIT
sleep 0.5
LOG="$WORK/nginx/logs/patch.log"

seconds() { t0=$(now); "$@" > /dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc -l; }
mb() { printf '%.1f' "$(echo "$1 / 1048576" | bc -l)"; }
pct() { printf '%.2f' "$(echo "100 * $1 / $2" | bc -l)"; }
sent() { awk '$1 == "GET" { b += $2 } END { print b + 0 }' "$LOG"; }
requests() { awk '$1 == "GET" && $3 ~ /forest\.pck$|^\/blocks\// { n++ } END { print n + 0 }' "$LOG"; }
# update PORT: one run of the driver over a fresh copy of the old pack; fails unless the
# pack on disk is then exactly the new one.
fresh_game() { rm -f game/dat/maps/forest.pck*; cp old.pck game/dat/maps/forest.pck; }
update() { FNH_UPDATE_HOSTS="localhost:$1" "$DRIVER" --gamedir "$WORK/game"; }
# A player's updater knows its old copy's digest from its checksum cache: a check-only
# run gives the copy just made its entry, as an earlier run would have.
prime() { FNH_UPDATE_HOSTS="localhost:$((PORT0 + 1))" "$DRIVER" --gamedir "$WORK/game" --check-only > /dev/null 2>&1 || true; }
check_exact() { cmp -s game/dat/maps/forest.pck release/dat/maps/forest.pck || { echo "case $1: the pack differs" >&2; exit 1; }; }

echo "Patch downloads of a $(mb "$SIZE") MB pack ($(nproc) cores):"
for case in ${FNH_PATCH_CASES:-a b c d}; do
  floor=$(python3 make_pack.py "$WORK" "$PACK_MB" "$case")
  new_size=$(stat -c %s release/dat/maps/forest.pck)
  rm -rf srv && mkdir srv
  t_publish=$(seconds "$PUBLISH" --game release --updater bin/FNH_Updater --out srv)
  fresh_game
  : > "$LOG"
  t_loopback=$(seconds update $((PORT0 + 1)))
  check_exact "$case"
  bytes=$(sent)
  echo "$case. fetched $(mb "$bytes") MB = $(pct "$bytes" "$new_size") % of the pack (floor $(pct "$floor" "$new_size") %), $(requests) requests"
  if [ "$case" = d ]; then
    list=$(ls srv/blocks)
    t_md5=$(seconds md5sum old.pck)
    t_dd=$(seconds dd if=release/dat/maps/forest.pck of=dd.out bs=1M conv=fdatasync)
    rm -f dd.out
    floor_t=$(printf '%s\n%s\n' "$t_md5" "$t_dd" | sort -g | tail -1)
    fresh_game
    prime
    t_warm=$(seconds update $((PORT0 + 1)))
    check_exact "$case"
    echo "   uncapped loopback: $(printf '%.2f' "$t_warm") s with the old copy's digest cached ($(printf '%.2f' "$t_loopback") s without); md5sum of the old pack $(printf '%.2f' "$t_md5") s, dd conv=fdatasync of the new $(printf '%.2f' "$t_dd") s: $(ratio "$t_warm" "$floor_t") x the slower (goal <= 2.0)"
    t_match=$(seconds "$TOOL" match "srv/blocks/$list" old.pck)
    echo "   matching pass alone: $(printf '%.2f' "$t_match") s, $(ratio "$t_match" "$t_md5") x md5sum (goal <= 1.5); $("$TOOL" match "srv/blocks/$list" old.pck)"
    t_sha=$(seconds sha256sum release/dat/maps/forest.pck)
    t_list=$(seconds "$TOOL" describe release/dat/maps/forest.pck list.out)
    rm -f list.out
    echo "   block list: $(printf '%.2f' "$t_list") s, $(ratio "$t_list" "$t_sha") x sha256sum (goal <= 1.5); whole publish $(printf '%.2f' "$t_publish") s"
    fresh_game
    kb=$(FNH_UPDATE_HOSTS="localhost:$((PORT0 + 1))" /usr/bin/time -v "$DRIVER" --gamedir "$WORK/game" 2>&1 >/dev/null |
      sed -n 's/.*Maximum resident set size (kbytes): //p')
    echo "   peak resident memory: $((kb / 1024)) MiB (goal < 48)"
    [ "${FNH_PATCH_LINK:-1}" = 1 ] || continue
    fresh_game
    prime
    t_patch=$(seconds update $((PORT0 + 2)))
    check_exact "$case"
    rm -f game/dat/maps/forest.pck
    t_whole=$(seconds update $((PORT0 + 2)))
    check_exact "$case"
    echo "   through 40 ms and $(mb "$RATE") MB/s: patch $(printf '%.1f' "$t_patch") s, whole download $(printf '%.1f' "$t_whole") s: $(ratio "$t_patch" "$t_whole") (goal <= 0.125)"
  fi
done
