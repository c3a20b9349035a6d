#!/usr/bin/env bash
# Start-up to the first painted frame of the native updater, from process start, on a private
# Xvfb without window manager or compositor: N runs (default 20), min, median and max.
#
#   bench/startup/run_first_frame.sh [BUILD_DIR] [N]
#
# BUILD_DIR (default build/linux, the optimised preset) holds FNH_Updater and
# bench/startup/fnh_first_frame. The update server is unreachable on purpose: the run starts
# on the worker and fails there, which the first frame does not wait for.
set -euo pipefail
BUILD=$(readlink -f "${1:-build/linux}")
N=${2:-20}
TOOL=$BUILD/bench/startup/fnh_first_frame
UPDATER=$BUILD/FNH_Updater
[ -x "$TOOL" ] && [ -x "$UPDATER" ] || { echo "build $BUILD first (FNH_Updater, fnh_first_frame)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fnh_first_frame.XXXXXX")
fifo=$work/displayfd
mkfifo "$fifo"
timeout 1800 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r n < "$fifo"
export DISPLAY=":$n" XDG_RUNTIME_DIR=$work FNH_UPDATE_HOSTS=localhost:1
mkdir -p "$work/game"

times=()
for i in $(seq "$N"); do
  line=$("$TOOL" "$UPDATER" --gamedir "$work/game")
  times+=("$(sed 's/.*first frame \([0-9.]*\) ms/\1/' <<<"$line")")
done
printf '%s\n' "${times[@]}" | sort -n | awk -v cores="$(nproc)" '
  { t[NR] = $1 }
  END { printf "first painted frame over %d runs (%d cores): min %.1f ms, median %.1f ms, max %.1f ms\n",
               NR, cores, t[1], t[int((NR + 1) / 2)], t[NR] }'
