#!/usr/bin/env bash
# Start-up to the first painted frame of the native updater, from process start, on a private
# Xvfb without window manager or compositor: N runs (default 20), min, median and max. With a
# Windows build folder as well, FNH_Updater.exe is timed the same way under Wine (with the
# wineserver already running, as it is once any Windows program has started).
#
#   bench/startup/run_first_frame.sh [BUILD_DIR] [N] [WINDOWS_BUILD_DIR]
#
# BUILD_DIR (default build/linux, the optimised preset) holds FNH_Updater and
# bench/startup/fnh_first_frame. The update server is unreachable on purpose: the run starts
# on the worker and fails there, which the first frame does not wait for. The Wine prefix is
# kept in WINDOWS_BUILD_DIR/bench-wineprefix.
set -euo pipefail
BUILD=$(readlink -f "${1:-build/linux}")
N=${2:-20}
WIN=${3:+$(readlink -f "$3")}
TOOL=$BUILD/bench/startup/fnh_first_frame
UPDATER=$BUILD/FNH_Updater
[ -x "$TOOL" ] && [ -x "$UPDATER" ] || { echo "build $BUILD first (FNH_Updater, fnh_first_frame)" >&2; exit 2; }
[ -z "$WIN" ] || [ -f "$WIN/FNH_Updater.exe" ] || { echo "no FNH_Updater.exe in $WIN" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fnh_first_frame.XXXXXX")
fifo=$work/displayfd
mkfifo "$fifo"
timeout 1800 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" </dev/null >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -z "$WIN" ] || wineserver -k </dev/null >/dev/null 2>&1 || true
  kill $xvfb 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
read -r n < "$fifo"
export DISPLAY=":$n" XDG_RUNTIME_DIR=$work FNH_UPDATE_HOSTS=localhost:1
mkdir -p "$work/game"

measure() {  # measure LABEL COMMAND...: N runs, then the summary line
  local label=$1 line
  shift
  local times=()
  for _ in $(seq "$N"); do
    line=$("$TOOL" "$@")
    times+=("$(sed 's/.*first frame \([0-9.]*\) ms/\1/' <<<"$line")")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v cores="$(nproc)" -v label="$label" '
    { t[NR] = $1 }
    END { printf "%s: first painted frame over %d runs (%d cores): min %.1f ms, median %.1f ms, max %.1f ms\n",
                 label, NR, cores, t[1], t[int((NR + 1) / 2)], t[NR] }'
}

measure native "$UPDATER" --gamedir "$work/game"

if [ -n "$WIN" ]; then
  export WINEPREFIX=$WIN/bench-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine=/usr/lib/wine/wine64
  [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 &
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
  measure wine "$wine" "$WIN/FNH_Updater.exe" --gamedir "Z:${work//\//\\}\\game"
fi
