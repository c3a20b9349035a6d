#!/bin/sh
# The repair (--verify) of a game of 2 GiB in 200 files, timed against md5sum of the same
# files: every file is hashed from disk although the MD5 cache vouches for all of them,
# and the one file damaged behind the cache's back (same size, same write time) is
# downloaded again. Both sides read from the page cache. Goal: at most 1.10 x md5sum.
# Usage: run_repair_bench.sh [path to fnh_run_headless] (the "linux" preset builds it).
# Needs nginx, openssl, python3, bc; about 4 GB in $FNH_BENCH_DIR (default /tmp/fnh_repair_bench).
set -eu

DRIVER=$(readlink -f "${1:-build/linux/bench/engine/fnh_run_headless}")
WORK=${FNH_BENCH_DIR:-/tmp/fnh_repair_bench}
REPEAT=${FNH_BENCH_REPEAT:-3}
PORT=${FNH_BENCH_PORT:-18460}
GAME_EXE=Fernhollow.x86_64

[ -x "$DRIVER" ] || { echo "no driver at $DRIVER" >&2; exit 2; }
BENCH=$(cd "$(dirname "$0")/.." && pwd)
. "$BENCH/bench_lib.sh"
bench_setup

python3 - "$WORK" "$GAME_EXE" "$BENCH" <<'PY'
import os, sys
work, exe = sys.argv[1], sys.argv[2]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[3])
from bench_trees import tree
tree(work, exe, 'repair', ((f'repair/r{i:03d}.bin', os.urandom(10 << 20)) for i in range(200)), True)
PY

bench_nginx_conf "  access_log off;
  server { listen 127.0.0.1:$PORT ssl; root $WORK/srv/repair; }"
bench_nginx_start
trap bench_nginx_stop EXIT
sleep 0.5

FILES="$WORK/game/repair/dat/repair"
repair() { FNH_UPDATE_HOSTS="localhost:$PORT" "$DRIVER" --gamedir "$WORK/game/repair" --verify; }
# One file changed in place with its size and write time kept, so that only a repair can
# see it; then every file in the page cache, as md5sum finds them.
damage_one() {
  python3 - "$FILES/r100.bin" <<'PY'
import os, sys
path = sys.argv[1]
st = os.stat(path)
with open(path, 'r+b') as f:
    f.seek(5 << 20)
    f.write(os.urandom(4096))
os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
PY
  cat "$FILES"/*.bin > /dev/null
}
warm() { cat "$FILES"/*.bin > /dev/null; }


FNH_UPDATE_HOSTS="localhost:$PORT" "$DRIVER" --gamedir "$WORK/game/repair" > /dev/null  # the cache vouches for all
t_run=$(best damage_one repair)
cmp -s "$FILES/r100.bin" "$WORK/srv/repair/dat/repair/r100.bin" || echo "the damaged file was not repaired" >&2
t_md5=$(best warm md5sum "$FILES"/*.bin)
echo "repair of 200 x 10 MiB (one file damaged): run ${t_run} s, md5sum ${t_md5} s, ratio $(ratio "$t_run" "$t_md5") (goal <= 1.10)"

if [ -z "${FNH_BENCH_KEEP:-}" ]; then rm -rf "$WORK/srv" "$WORK/game"; fi
