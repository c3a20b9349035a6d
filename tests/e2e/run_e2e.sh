#!/usr/bin/env bash
# The real program as a player uses it, under Xvfb against a local HTTPS update server:
# an update with --console --exit-when-done whose feed and folder are checked, screenshots
# mid-run and at the end, then the pointer and the keys driven with xdotool (hover, press and
# click on "Check for Updates", Esc during a run answered No and then Yes, a drag by the
# banner, the wheel over the feed), a second start on the same folder and one on another
# folder, and a change of Xft.dpi. Everything runs twice: with openbox and xcompmgr, and on
# the bare X server (no window manager, no compositor).
#
#   tests/e2e/run_e2e.sh BUILD_DIR [OUT_DIR]
#
# BUILD_DIR holds the native FNH_Updater. Screenshots and logs go to OUT_DIR (default
# BUILD_DIR/e2e). Every wait has a time limit; servers started here stop by themselves.
# ctest runs it alone (native_end_to_end).
set -euo pipefail

BUILD=$(readlink -f "${1:?usage: run_e2e.sh BUILD_DIR [OUT_DIR]}")
OUT=$(readlink -m "${2:-$BUILD/e2e}")
UPDATER=$BUILD/FNH_Updater
SRC=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$UPDATER" ] || { echo "run_e2e: no updater at $UPDATER" >&2; exit 2; }
for tool in Xvfb xdotool xprop xwininfo import convert compare xsetroot xrdb openbox xcompmgr nginx openssl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "run_e2e: $tool is missing" >&2; exit 2; }
done

rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fnh_e2e.XXXXXX")
# nginx's workers run as another user and must read the release.
chmod 755 "$WORK"
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$SRC/tools/serve-release" --stop "$WORK/server" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The updater under the sanitizers reports leaks at exit like any test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

failures=0
step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND every 50 ms. A wait that times out
# ends the whole script: what follows it depends on it.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      fail "timed out after ${limit}s waiting for: $what"
      echo "run_e2e: output and screenshots in $OUT" >&2
      exit 1
    fi
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! kill -0 "$1" 2>/dev/null; }
has_text() { grep -qF -- "$2" "$1"; }

# ---- the update server: tools/serve-release, with its own certificate authority ----
mkdir -p "$WORK/srv/dat" "$WORK/srv/client"

# The release: small files, and one under slow/ that the server trickles, so that a run
# lasts long enough to be looked at and interrupted.
publish() {  # publish PATH SIZE_KB
  local target="$WORK/srv/dat/$1"
  mkdir -p "$(dirname "$target")"
  head -c "$(($2 * 1024))" /dev/urandom > "$target"
  echo "$(md5sum < "$target" | cut -d' ' -f1)  $(basename "$target")" > "$target.md5"
}
publish maps/forest.pck 600
publish maps/hollow.pck 300
publish music/theme.ogg 200
publish scripts/main.lua 4
publish slow/voices.pck 3072
printf '#!/bin/sh\nexit 0\n' > "$WORK/srv/client/Fernhollow.x86_64"
md5sum < "$WORK/srv/client/Fernhollow.x86_64" | cut -d' ' -f1 > "$WORK/srv/client/Fernhollow.x86_64.md5"
(cd "$WORK/srv/dat" && find . -type f ! -name '*.md5' ! -name filelist.txt | sed 's|^\./||' | sort) > "$WORK/srv/dat/filelist.txt"
FAST_FILES=(maps/forest.pck maps/hollow.pck music/theme.ogg scripts/main.lua)

eval "$("$SRC/tools/serve-release" --background --state "$WORK/server" --max-seconds 3600 \
  --slow /dat/slow/ 200k "$WORK/srv")"
export FNH_UPDATE_HOSTS SSL_CERT_FILE
port=${FNH_UPDATE_HOSTS##*:}

# A game folder: the fast files present and current except maps/forest.pck (damaged) and
# maps/hollow.pck (missing); the game executable current; slow/voices.pck current unless
# SLOW is "missing".
make_game() {  # make_game DIR [missing]
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/dat/music" "$dir/dat/scripts" "$dir/dat/maps" "$dir/dat/slow"
  cp "$WORK/srv/dat/music/theme.ogg" "$dir/dat/music/"
  cp "$WORK/srv/dat/scripts/main.lua" "$dir/dat/scripts/"
  head -c 1000 /dev/urandom > "$dir/dat/maps/forest.pck"
  cp "$WORK/srv/client/Fernhollow.x86_64" "$dir/"
  [ "${2:-}" = missing ] || cp "$WORK/srv/dat/slow/voices.pck" "$dir/dat/slow/"
}

# ---- the X server ----
start_x() {  # start_x: sets DISPLAY to a fresh Xvfb
  local fifo="$WORK/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  timeout 3600 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  PIDS+=($XVFB_PID)
  local n
  read -r -t 30 n < "$fifo" || { echo "run_e2e: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
  # A coloured desktop: margins showing black instead would be a window that is not shaped
  # or not composited. (-noreset keeps it: the server resets when its last client leaves.)
  xsetroot -solid '#3060a0'
}
stop_x() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}

window_of() {  # window_of PID: the updater window of that process
  xdotool search --all --pid "$1" --class FNHUpdaterWnd 2>/dev/null | head -1
}
geometry() {  # geometry WINDOW: "X Y W H" on the root
  local info
  info=$(xwininfo -id "$1")
  echo "$(awk '/Absolute upper-left X/ {print $4}' <<<"$info") $(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")" \
    "$(awk '/Width:/ {print $2}' <<<"$info") $(awk '/Height:/ {print $2}' <<<"$info")"
}
shot() {  # shot NAME: the whole screen into OUT/NAME.png
  import -window root "$OUT/$1.png"
}
# grab NAME X Y W H: a screenshot into OUT/NAME.png (to look at) and its area into WORK/NAME.png.
grab() {
  shot "$1"
  convert "$OUT/$1.png" -crop "${4}x${5}+${2}+${3}" +repage "$WORK/$1.png"
}
same_look() {  # same_look A B: two grabbed areas are identical
  local n
  n=$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true)
  [ "${n%% *}" = 0 ]
}
# wait_look SECONDS WHAT NAME REF differs|same X Y W H: grabs NAME until its area differs from
# (or equals) the area grabbed as REF. The window repaints on its own time, so every look is
# waited for.
wait_look() {
  local limit=$1 what=$2 name=$3 ref=$4 want=$5
  shift 5
  local end=$((SECONDS + limit))
  while :; do
    grab "$name" "$@"
    if [ "$want" = same ]; then same_look "$name" "$ref" && return 0; else same_look "$name" "$ref" || return 0; fi
    if [ $SECONDS -ge $end ]; then
      fail "timed out after ${limit}s waiting for: $what"
      echo "run_e2e: output and screenshots in $OUT" >&2
      exit 1
    fi
    sleep 0.05
  done
}
# settle NAME X Y W H: grabs until two grabs in a row show the area alike.
settle() {
  local name=$1
  shift
  local end=$((SECONDS + 20))
  grab "$name" "$@"
  while :; do
    mv "$WORK/$name.png" "$WORK/$name-before.png"
    grab "$name" "$@"
    same_look "$name" "$name-before" && return 0
    if [ $SECONDS -ge $end ]; then
      fail "timed out after 20s waiting for $name to settle"
      exit 1
    fi
  done
}
pixel() {  # pixel NAME X Y: "r,g,b" of one screen pixel
  convert "$OUT/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9,]*\)).*/\1/p'
}
# A compositing manager owns the _NET_WM_CM_S0 selection.
compositor_running() {
  python3 - <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
atom = x.XInternAtom(d, b"_NET_WM_CM_S0", 0)
sys.exit(0 if x.XGetSelectionOwner(d, ctypes.c_ulong(atom)) else 1)
PY
}
# Keys go where the keyboard focus is, as a player's do: the window is given the focus first
# (by the window manager where there is one).
focus_window() {  # focus_window WINDOW
  if xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window; then
    xdotool windowactivate --sync "$1"
  else
    xdotool windowfocus --sync "$1"
  fi
}
# The window's banner is on the screen (mapped, and composited where a compositor runs).
window_painted() {  # window_painted X Y: the window's top-left corner
  shot painted-check
  [ "$(pixel painted-check $(($1 + 40)) $(($2 + 70)))" != "$(pixel painted-check 5 5)" ]
}
feed_done() { grep -qE '^(All done!|Some files were not updated|Game is up to date|No updates needed)' "$1"; }

# The feed of the first run over a folder made by make_game DIR missing.
expected_first_run() {
  cat <<EOF
Game directory: $1
Update server: localhost:$port
Fernhollow.x86_64: up to date
maps/forest.pck: update available
maps/hollow.pck: update available
slow/voices.pck: update available

3 file(s) to download, 3.9 MB...
  maps/forest.pck downloaded
  maps/hollow.pck downloaded
  slow/voices.pck downloaded

All done!
EOF
}

# Downloads end in any order: each block of file lines (two blanks first) is sorted.
sort_file_blocks() {
  local line block=()
  flush() {
    [ ${#block[@]} -eq 0 ] || printf '%s\n' "${block[@]}" | LC_ALL=C sort
    block=()
  }
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == "  "* ]]; then
      block+=("$line")
    else
      flush
      printf '%s\n' "$line"
    fi
  done < "$1"
  flush
}

check_feed() {  # check_feed ACTUAL EXPECTED: every expected line in order, nothing else
  local actual=$1 expected=$2 i=0 line want
  local -a got want_lines
  mapfile -t got < <(sort_file_blocks "$actual")
  mapfile -t want_lines < "$expected"
  if [ ${#got[@]} -ne ${#want_lines[@]} ]; then
    fail "feed has ${#got[@]} lines, expected ${#want_lines[@]} (see $actual)"
    return
  fi
  for want in "${want_lines[@]}"; do
    line=${got[$i]}
    [ "$line" = "$want" ] || fail "feed line $((i + 1)): '$line', expected '$want'"
    i=$((i + 1))
  done
}

check_folder() {  # check_folder DIR: every listed file matches the release
  local rel
  while read -r rel; do
    cmp -s "$WORK/srv/dat/$rel" "$1/dat/$rel" || fail "$1/dat/$rel differs from the release"
  done < "$WORK/srv/dat/filelist.txt"
}

start_updater() {  # start_updater NAME ARGS...: runs it in the background, sets UPID
  local name=$1
  shift
  "$UPDATER" "$@" > "$OUT/$name.out" 2> "$OUT/$name.err" &
  UPID=$!
  PIDS+=($UPID)
}
wait_exit() {  # wait_exit PID SECONDS: sets RC
  RC=
  if wait_until "$2" "updater $1 to end" dead "$1"; then
    RC=0
    wait "$1" || RC=$?
  fi
}

run_pass() {  # run_pass NAME: with or without a window manager and compositor
  local pass=$1 wm=$2
  local g1="$WORK/$pass/game1" g2="$WORK/$pass/game2" g3="$WORK/$pass/game3"
  start_x
  if [ "$wm" = yes ]; then
    timeout 1800 openbox </dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    wait_until 20 "openbox" bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    timeout 1800 xcompmgr </dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    wait_until 20 "xcompmgr" compositor_running
  fi

  step "$pass: --console --exit-when-done updates a game folder"
  make_game "$g1" missing
  start_updater "$pass-update" --console --exit-when-done --gamedir "$g1"
  local pid=$UPID win
  wait_until 60 "the window" bash -c "[ -n \"\$(xdotool search --all --pid $pid --class FNHUpdaterWnd 2>/dev/null)\" ]"
  win=$(window_of "$pid")
  # The small files are in, the slow one is still coming.
  wait_until 60 "the first download to end" grep -q "^  maps/.* downloaded$" "$OUT/$pass-update.out"
  alive "$pid" || fail "the run ended before the mid-run screenshot"
  shot "$pass-mid-run"
  wait_exit "$pid" 120
  [ "$RC" = 0 ] || fail "--exit-when-done after a good run: exit code $RC, expected 0"
  expected_first_run "$g1" > "$WORK/expected"
  check_feed "$OUT/$pass-update.out" "$WORK/expected"
  check_folder "$g1"
  [ -s "$OUT/$pass-update.err" ] && fail "the updater wrote to standard error: $(head -3 "$OUT/$pass-update.err")"

  step "$pass: the window after a run: size, name, class, icon, shape"
  make_game "$g2"
  start_updater "$pass-window" --console --gamedir "$g2"
  pid=$UPID
  wait_until 60 "the run on game2 to finish" feed_done "$OUT/$pass-window.out"
  win=$(window_of "$pid")
  [ -n "$win" ] || fail "no window for the updater"
  read -r wx wy ww wh <<<"$(geometry "$win")"
  [ "$ww x $wh" = "624 x 544" ] || fail "window is $ww x $wh, expected 624 x 544"
  [ "$wx,$wy" = "328,240" ] || fail "window at $wx,$wy, expected centred at 328,240"
  xprop -id "$win" WM_CLASS | grep -q '"FNHUpdaterWnd"' || fail "WM_CLASS: $(xprop -id "$win" WM_CLASS)"
  xprop -id "$win" _NET_WM_NAME | grep -q '"Fernhollow Updater"' || fail "_NET_WM_NAME: $(xprop -id "$win" _NET_WM_NAME)"
  xprop -id "$win" WM_NAME | grep -q '"Fernhollow Updater"' || fail "WM_NAME: $(xprop -id "$win" WM_NAME)"
  xprop -id "$win" _NET_WM_ICON | grep 'Icon (16 x 16)' >/dev/null || fail "no 16 x 16 icon in _NET_WM_ICON"
  settle "$pass-end" "$wx" "$wy" "$ww" "$wh"
  # The corner of the window lies in its transparent margin: the desktop shows there, not black.
  # (xcompmgr paints its own grey desktop.)
  local desktop corner
  desktop=$(pixel "$pass-end" 5 5)
  corner=$(pixel "$pass-end" $((wx + 2)) $((wy + 2)))
  [ -n "$desktop" ] && [ "$desktop" != 0,0,0 ] && [ "$corner" = "$desktop" ] || fail "window corner shows $corner, not the desktop ($desktop)"
  check_folder "$g2"

  step "$pass: hover, press and click on Check for Updates"
  local button=($((wx + 34)) $((wy + 481)) 170 32)
  xdotool mousemove "$((wx + 300))" "$((wy + 420))"
  settle "$pass-button-normal" "${button[@]}"
  xdotool mousemove "$((wx + 119))" "$((wy + 497))"
  wait_look 10 "the hover look" "$pass-button-hover" "$pass-button-normal" differs "${button[@]}"
  xdotool mousedown 1
  wait_look 10 "the pressed look" "$pass-button-pressed" "$pass-button-hover" differs "${button[@]}"
  local runs_before
  runs_before=$(grep -c '^Game directory: ' "$OUT/$pass-window.out")
  xdotool mouseup 1
  wait_until 30 "a second run after the click" \
    bash -c "[ \$(grep -c '^Game directory: ' '$OUT/$pass-window.out') -gt $runs_before ]"
  wait_until 60 "the second run to finish" bash -c "[ \$(grep -cE '^(All done!|No updates needed)' '$OUT/$pass-window.out') -ge 2 ]"

  step "$pass: the wheel over the feed"
  local feed=($((wx + 42)) $((wy + 288)) 530 172)
  xdotool mousemove "$((wx + 300))" "$((wy + 370))"
  settle "$pass-feed-newest" "${feed[@]}"
  xdotool click 4
  wait_look 10 "one notch up to scroll the feed" "$pass-feed-up" "$pass-feed-newest" differs "${feed[@]}"
  for _ in 1 2 3 4 5; do xdotool click 5; done
  wait_look 10 "five notches down to show the newest lines again" "$pass-feed-down" "$pass-feed-newest" same \
    "${feed[@]}"

  step "$pass: a drag by the banner moves the window"
  xdotool mousemove "$((wx + 200))" "$((wy + 120))"
  xdotool mousedown 1
  local s
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((wx + 200 + s * 10))" "$((wy + 120 + s * 5))"
    sleep 0.03
  done
  xdotool mouseup 1
  wait_until 10 "the window to move to $((wx + 100)),$((wy + 50))" \
    bash -c "[ \"\$(xwininfo -id $win | awk '/Absolute upper-left X/ {x=\$4} /Absolute upper-left Y/ {y=\$4} END {print x\",\"y}')\" = '$((wx + 100)),$((wy + 50))' ]"
  read -r wx wy ww wh <<<"$(geometry "$win")"

  step "$pass: a second start on the same folder raises the first and exits 0"
  make_game "$g3"
  start_updater "$pass-other" --console --gamedir "$g3"
  local other=$UPID
  wait_until 60 "the updater on another folder, side by side" \
    bash -c "[ -n \"\$(xdotool search --all --pid $other --class FNHUpdaterWnd 2>/dev/null)\" ]"
  wait_until 60 "the run on game3 to finish" feed_done "$OUT/$pass-other.out"
  local other_win
  other_win=$(window_of "$other")
  if [ "$wm" = yes ]; then
    wait_until 10 "the newer window to be active" \
      bash -c "xprop -root _NET_ACTIVE_WINDOW | grep -qi \"$(printf '0x%x' "$other_win")\""
    # The minimise glyph: the first window goes to the task bar, and the second start has to
    # bring it back.
    xdotool mousemove "$((wx + 560))" "$((wy + 32))" click 1
    wait_until 10 "the first window to be minimised" bash -c "xprop -id $win WM_STATE | grep -q Iconic"
  fi
  local log_before
  log_before=$(md5sum < "$g2/FNH_Updater.log")
  start_updater "$pass-second" --console --gamedir "$g2/"
  wait_exit "$UPID" 30
  [ "$RC" = 0 ] || fail "a second start on the same folder: exit code $RC, expected 0"
  [ -s "$OUT/$pass-second.out" ] && fail "the second start printed: $(head -2 "$OUT/$pass-second.out")"
  [ "$(md5sum < "$g2/FNH_Updater.log")" = "$log_before" ] || fail "the second start wrote the session log"
  if [ "$wm" = yes ]; then
    wait_until 10 "the first window to be restored, raised and active" \
      bash -c "xprop -root _NET_ACTIVE_WINDOW | grep -qi \"$(printf '0x%x' "$win")\" && xprop -id $win WM_STATE | grep -q Normal"
  else
    # xwininfo lists the top-level windows from the top down.
    wait_until 10 "the first window to be raised above the other" bash -c \
      "xwininfo -root -children | grep -oiE '0x($(printf '%x' "$win")|$(printf '%x' "$other_win")) ' | head -1 | grep -qi '$(printf '0x%x' "$win")'"
  fi
  alive "$other" || fail "the updater on the other folder ended"
  kill "$other" 2>/dev/null || true

  step "$pass: a new Xft.dpi resizes the window"
  echo "Xft.dpi: 144" | xrdb -merge
  wait_until 10 "the window at 936 x 816" \
    bash -c "xwininfo -id $win | grep -q 'Width: 936' && xwininfo -id $win | grep -q 'Height: 816'"
  settle "$pass-144dpi" "$wx" "$wy" 936 816
  echo "Xft.dpi: 96" | xrdb -merge
  wait_until 10 "the window back at 624 x 544" \
    bash -c "xwininfo -id $win | grep -q 'Width: 624' && xwininfo -id $win | grep -q 'Height: 544'"

  step "$pass: Esc closes the idle window"
  xdotool mousemove "$((wx + 300))" "$((wy + 420))"
  focus_window "$win"
  xdotool key Escape
  wait_exit "$pid" 15
  [ "$RC" = 0 ] || fail "Esc on an idle window: exit code $RC"

  step "$pass: Esc during a run answered No (mouse), then Yes (keyboard)"
  make_game "$g2" missing
  start_updater "$pass-esc" --console --gamedir "$g2"
  pid=$UPID
  wait_until 60 "the slow download" has_text "$OUT/$pass-esc.out" "slow/voices.pck: update available"
  win=$(window_of "$pid")
  read -r wx wy ww wh <<<"$(geometry "$win")"
  # A corner of the banner that the panel leaves free: dimmed while the question is open.
  local banner=($((wx + 30)) $((wy + 55)) 60 40)
  wait_until 20 "the window on the screen" window_painted "$wx" "$wy"
  grab "$pass-before-question" "${banner[@]}"
  focus_window "$win"
  xdotool key Escape
  wait_look 10 "the question" "$pass-question" "$pass-before-question" differs "${banner[@]}"
  # No is the right-hand button of the panel.
  xdotool mousemove "$((wx + 379))" "$((wy + 306))"
  xdotool click 1
  wait_look 10 "the question to go" "$pass-after-no" "$pass-before-question" same "${banner[@]}"
  alive "$pid" || fail "the updater ended although the question was answered No"
  has_text "$OUT/$pass-esc.out" "All done!" && fail "the run was over before the question could be tested"
  xdotool key Escape
  wait_look 10 "the question again" "$pass-question-again" "$pass-before-question" differs "${banner[@]}"
  xdotool key Left Return
  wait_exit "$pid" 10
  [ "$RC" = 0 ] || fail "closing during a run: exit code $RC, expected 0"
  has_text "$OUT/$pass-esc.out" "All done!" && fail "the run was not stopped by Yes"
  [ -f "$g2/dat/slow/voices.pck" ] && ! cmp -s "$g2/dat/slow/voices.pck" "$WORK/srv/dat/slow/voices.pck" &&
    fail "a stopped run left a damaged voices.pck in place"

  # openbox and xcompmgr end with their X server.
  stop_x
}

run_pass composited yes
run_pass bare no

step "without a display"
make_game "$WORK/headless"
( unset DISPLAY; "$UPDATER" --gamedir "$WORK/headless" > "$OUT/nodisplay.out" 2> "$OUT/nodisplay.err" ) && rc=0 || rc=$?
[ "$rc" = 1 ] || fail "no display without --console: exit code $rc, expected 1"
[ "$(wc -l < "$OUT/nodisplay.err")" = 1 ] || fail "no display: stderr is not one line: $(cat "$OUT/nodisplay.err")"
( unset DISPLAY; "$UPDATER" --console --gamedir "$WORK/headless" > "$OUT/headless.out" 2> "$OUT/headless.err" ) && rc=0 || rc=$?
[ "$rc" = 0 ] || fail "--console without a display after a good run: exit code $rc, expected 0"
check_folder "$WORK/headless"

if [ $failures -gt 0 ]; then
  echo "run_e2e: $failures failure(s); screenshots and output in $OUT" >&2
  exit 1
fi
echo "run_e2e: all passed; screenshots in $OUT"
