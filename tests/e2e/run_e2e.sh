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
E2E_NAME=run_e2e
. "$SRC/tests/e2e/e2e_lib.sh"
[ -x "$UPDATER" ] || { echo "run_e2e: no updater at $UPDATER" >&2; exit 2; }
need_tools Xvfb xdotool xprop xwininfo import convert compare xsetroot xrdb openbox xcompmgr nginx openssl

e2e_begin

# The updater under the sanitizers reports leaks at exit like any test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export XDG_RUNTIME_DIR=$WORK/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

printf '#!/bin/sh\nexit 0\n' > "$WORK/game"
make_release "$WORK/game" Fernhollow.x86_64
start_server 200k

window_of() {  # window_of PID: the updater window of that process
  xdotool search --all --pid "$1" --class FNHUpdaterWnd 2>/dev/null | head -1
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
    [ $SECONDS -lt $end ] || give_up "$limit" "$what"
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

start_updater() {  # start_updater NAME ARGS...: runs it in the background, sets UPID
  local name=$1
  shift
  "$UPDATER" "$@" > "$OUT/$name.out" 2> "$OUT/$name.err" &
  UPID=$!
  PIDS+=($UPID)
}

run_pass() {  # run_pass NAME: with or without a window manager and compositor
  local pass=$1 wm=$2
  local g1="$WORK/$pass/game1" g2="$WORK/$pass/game2" g3="$WORK/$pass/game3"
  start_x
  [ "$wm" = no ] || start_wm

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
  if [ "$wm" = yes ]; then
    step "$pass: minimised during the run, the title carries the percentage"
    read -r wx wy ww wh <<<"$(geometry "$win")"
    xdotool mousemove "$((wx + 560))" "$((wy + 32))" click 1
    wait_until 10 "the window to be minimised" bash -c "xprop -id $win WM_STATE | grep -q Iconic"
    wait_until 10 "the percentage in WM_NAME" bash -c "xprop -id $win WM_NAME | grep -qE '\"[0-9]+% - Fernhollow Updater\"'"
    xprop -id "$win" _NET_WM_NAME | grep -qE '"[0-9]+% - Fernhollow Updater"' ||
      fail "_NET_WM_NAME while minimised: $(xprop -id "$win" _NET_WM_NAME)"
    alive "$pid" || fail "the run ended before the window was shown again"
    xdotool windowactivate "$win"
    wait_until 10 "the window to be shown again" bash -c "xprop -id $win WM_STATE | grep -q Normal"
    wait_until 10 "the plain title again" bash -c "xprop -id $win WM_NAME | grep -q '\"Fernhollow Updater\"'"
  fi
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
  drag_banner "$wx" "$wy"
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
  start_updater "$pass-second" --gamedir "$g2/"
  wait_exit "$UPID" 30
  [ "$RC" = 0 ] || fail "a second start on the same folder: exit code $RC, expected 0"
  [ -s "$OUT/$pass-second.out" ] && fail "the second start printed: $(head -2 "$OUT/$pass-second.out")"
  [ "$(md5sum < "$g2/FNH_Updater.log")" = "$log_before" ] || fail "the second start wrote the session log"
  # A script's console run must not go on as if the folder were updated.
  start_updater "$pass-console" --console --gamedir "$g2/"
  wait_exit "$UPID" 30
  [ "$RC" = 3 ] || fail "a second console run on the same folder: exit code $RC, expected 3"
  grep -q "^Another updater is already updating .*: nothing was done.$" "$OUT/$pass-console.err" ||
    fail "the second console run did not say why: $(head -2 "$OUT/$pass-console.err")"
  [ "$(md5sum < "$g2/FNH_Updater.log")" = "$log_before" ] || fail "the second console run wrote the session log"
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

  step "$pass: a new Xft.dpi resizes the window inside the work area"
  # Grown where it is, the window would reach past the screen's right and bottom edges: it
  # lies wholly inside the work area (the window manager's, or the whole screen on a bare server).
  local work_x=0 work_y=0 work_w=1280 work_h=1024
  if [ "$wm" = yes ]; then
    read -r work_x work_y work_w work_h <<<"$(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{print $1, $2, $3, $4}')"
  fi
  [ $((wx + 936)) -gt $((work_x + work_w)) ] || [ $((wy + 816)) -gt $((work_y + work_h)) ] ||
    fail "the window at $wx,$wy fits at 144 dpi where it is, which tests no fit"
  echo "Xft.dpi: 144" | xrdb -merge
  wait_until 10 "the window at 936 x 816" \
    bash -c "xwininfo -id $win | grep -q 'Width: 936' && xwininfo -id $win | grep -q 'Height: 816'"
  wait_until 10 "the 144 dpi window inside the work area $work_x,$work_y ${work_w}x$work_h" bash -c \
    "read -r x y w h <<<\"\$(xwininfo -id $win | awk '/Absolute upper-left X/ {x=\$4} /Absolute upper-left Y/ {y=\$4} /Width:/ {w=\$2} /Height:/ {h=\$2} END {print x, y, w, h}')\"; [ \$x -ge $work_x ] && [ \$y -ge $work_y ] && [ \$((x + w)) -le $((work_x + work_w)) ] && [ \$((y + h)) -le $((work_y + work_h)) ]"
  read -r wx wy ww wh <<<"$(geometry "$win")"
  settle "$pass-144dpi" "$wx" "$wy" 936 816
  echo "Xft.dpi: 96" | xrdb -merge
  wait_until 10 "the window back at 624 x 544" \
    bash -c "xwininfo -id $win | grep -q 'Width: 624' && xwininfo -id $win | grep -q 'Height: 544'"
  read -r wx wy ww wh <<<"$(geometry "$win")"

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

  if [ "$wm" = yes ]; then
    step "$pass: the long lines of a failed connection wrap in the feed"
    local g4="$WORK/$pass/game4"
    make_game "$g4"
    FNH_UPDATE_HOSTS=localhost:1 start_updater "$pass-wrapped" --console --gamedir "$g4"
    pid=$UPID
    wait_until 30 "the run to fail" has_text "$OUT/$pass-wrapped.out" "Press Check for Updates to try again."
    win=$(window_of "$pid")
    read -r wx wy ww wh <<<"$(geometry "$win")"
    # The whole window, to look at: the hint after the last error takes two rows of the feed.
    settle "$pass-wrapped" "$wx" "$wy" "$ww" "$wh"
    kill "$pid" 2>/dev/null || true
    wait_exit "$pid" 15
  fi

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

e2e_finish
