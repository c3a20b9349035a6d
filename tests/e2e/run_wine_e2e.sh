#!/usr/bin/env bash
# FNH_Updater.exe as a player uses it, under Wine and Xvfb against a local HTTPS update
# server whose certificate authority the Wine prefix trusts: an update with --console
# --exit-when-done whose feed and folder are checked, screenshots mid-run and at the end,
# then the pointer and the keys driven with xdotool (hover, press and click on "Check for
# Updates", the wheel over the feed, a drag by the banner, Esc on an idle window, Esc during
# a run answered No and then Yes in the real message box), a start on another folder side by
# side and a second start on the same folder. Everything runs twice: with openbox and
# xcompmgr, and on the bare X server (no window manager, no compositor).
#
#   tests/e2e/run_wine_e2e.sh BUILD_DIR [OUT_DIR]
#
# BUILD_DIR is the Windows build (FNH_Updater.exe and test_programs/fnh_trust_ca.exe). The
# Wine prefix is kept in BUILD_DIR/e2e-wineprefix; screenshots and output go to OUT_DIR
# (default BUILD_DIR/e2e-wine). Every wait has a time limit; what is started here stops by
# itself.
set -euo pipefail

BUILD=$(readlink -f "${1:?usage: run_wine_e2e.sh BUILD_DIR [OUT_DIR]}")
OUT=$(readlink -m "${2:-$BUILD/e2e-wine}")
UPDATER=$BUILD/FNH_Updater.exe
TRUST=$BUILD/test_programs/fnh_trust_ca.exe
# The published game is the test stand-in that holds files open as the running game does.
GAME=$BUILD/test_programs/fnh_fake_game.exe
WINE=/usr/lib/wine/wine64
SRC=$(cd "$(dirname "$0")/../.." && pwd)
E2E_NAME=run_wine_e2e
E2E_CRLF=1
. "$SRC/tests/e2e/e2e_lib.sh"
[ -f "$UPDATER" ] || { echo "run_wine_e2e: no updater at $UPDATER" >&2; exit 2; }
[ -f "$TRUST" ] && [ -f "$GAME" ] || { echo "run_wine_e2e: no $TRUST or $GAME" >&2; exit 2; }
[ -x "$WINE" ] || { echo "run_wine_e2e: no $WINE" >&2; exit 2; }
need_tools Xvfb xdotool xprop xwininfo import convert compare xsetroot openbox xcompmgr openssl wineserver nginx

export WINEPREFIX=$BUILD/e2e-wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8

e2e_before_cleanup() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
e2e_begin

count_lines() { out_text "$1" | grep -cE -- "$2" || true; }
win_path() { echo "Z:${1//\//\\}"; }

make_release "$GAME" Fernhollow.exe

start_server 300k
# The prefix trusts the server's authority, given to it in DER.
mkdir -p "$WORK/tls"
openssl x509 -in "$SSL_CERT_FILE" -outform DER -out "$WORK/tls/ca.der"

# ---- the Wine prefix, made once per build folder, trusting this run's authority ----
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "making the Wine prefix $WINEPREFIX"
  "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
  # Its wineserver and desktop process were started without a display; one that lived on
  # would keep every later window of the prefix off the X server.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi

# ---- the X server ----
start_wine_x() {  # start_wine_x: a fresh Xvfb, a wineserver bound to it, the authority trusted
  start_x
  # Wine's helper processes must not hold this script's output open.
  wineserver -p </dev/null >/dev/null 2>&1 &
  "$WINE" "$TRUST" "$(win_path "$WORK/tls/ca.der")" </dev/null >/dev/null 2>&1 ||
    { echo "run_wine_e2e: the prefix did not take the test authority" >&2; exit 1; }
}
stop_wine_x() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  stop_x
}

windows_of() {  # windows_of PID: the top-level windows titled "Fernhollow Updater" of that process
  xdotool search --all --onlyvisible --pid "$1" --name '^Fernhollow Updater$' 2>/dev/null || true
}
window_of() { windows_of "$1" | head -1; }
has_window() { [ -n "$(windows_of "$1")" ]; }
window_count_is() { [ "$(windows_of "$1" | wc -l)" = "$2" ]; }
at_position() { [ "$(geometry "$1" | cut -d' ' -f1,2)" = "$2 $3" ]; }
crop() {  # crop NAME X Y W H OUTNAME: a part of a screenshot
  convert "$OUT/$1.png" -crop "${4}x${5}+${2}+${3}" +repage "$WORK/$6.png"
}
pixels_differ() {  # pixels_differ A B: true when two crops differ in some pixel
  local n
  n=$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true)
  [ "${n%%.*}" -gt 0 ] 2>/dev/null
}
# Keys go to the focused window; a click on the feed (which does nothing) gives the updater
# the focus with or without a window manager.
focus_feed() {  # focus_feed WX WY
  xdotool mousemove "$(($1 + 300))" "$(($2 + 420))" click 1
}

start_updater() {  # start_updater NAME ARGS...: runs it in the background, sets UPID
  local name=$1
  shift
  "$WINE" "$UPDATER" "$@" < /dev/null > "$OUT/$name.out" 2> "$OUT/$name.err" &
  UPID=$!
  PIDS+=($UPID)
}

run_pass() {  # run_pass NAME yes|no: with or without a window manager and compositor
  local pass=$1 wm=$2
  local g1="$WORK/$pass/game1" g2="$WORK/$pass/game2" g3="$WORK/$pass/game3"
  start_wine_x
  [ "$wm" = no ] || start_wm

  step "$pass: --console --exit-when-done updates a game folder"
  make_game "$g1" missing
  start_updater "$pass-update" --console --exit-when-done --gamedir "$(win_path "$g1")"
  local pid=$UPID win
  wait_until 60 "the window" has_window "$pid"
  wait_until 60 "the slow download to begin" has_text "$OUT/$pass-update.out" "slow/voices.pck: update available"
  wait_until 20 "the detail line to show the download" has_text "$OUT/$pass-update.out" "3 file(s) to download"
  sleep 0.5
  alive "$pid" || fail "the run ended before the mid-run screenshot"
  shot "$pass-mid-run"
  wait_exit "$pid" 120
  [ "$RC" = 0 ] || fail "--exit-when-done after a good run: exit code $RC, expected 0"
  expected_first_run "$(win_path "$g1")" > "$WORK/expected"
  check_feed "$OUT/$pass-update.out" "$WORK/expected"
  check_folder "$g1"

  step "$pass: the window after a run: size, place, transparent margins"
  make_game "$g2"
  start_updater "$pass-window" --console --gamedir "$(win_path "$g2")"
  pid=$UPID
  wait_until 60 "the run on game2 to finish" feed_done "$OUT/$pass-window.out"
  wait_until 20 "the window" has_window "$pid"
  win=$(window_of "$pid")
  read -r wx wy ww wh <<<"$(geometry "$win")"
  [ "$ww x $wh" = "624 x 544" ] || fail "window is $ww x $wh, expected 624 x 544"
  # Centred on the work area: the whole screen without a window manager, openbox's otherwise.
  [ "$wm" = yes ] || [ "$wx,$wy" = "328,240" ] || fail "window at $wx,$wy, expected centred at 328,240"
  # The class icons reach the X server as the window's icon.
  xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (' || fail "the window has no icon"
  sleep 0.3
  shot "$pass-end"
  local desktop corner
  desktop=$(pixel "$pass-end" 5 5)
  corner=$(pixel "$pass-end" $((wx + 2)) $((wy + 2)))
  [ -n "$desktop" ] && [ "$corner" = "$desktop" ] || fail "window corner shows $corner, not the desktop ($desktop)"
  check_folder "$g2"

  step "$pass: hover, press and click on Check for Updates"
  local bx=$((wx + 119)) by=$((wy + 497))
  xdotool mousemove "$((wx + 300))" "$((wy + 420))"
  sleep 0.3
  shot "$pass-button-normal"
  xdotool mousemove "$bx" "$by"
  sleep 0.4
  shot "$pass-button-hover"
  xdotool mousedown 1
  sleep 0.4
  shot "$pass-button-pressed"
  crop "$pass-button-normal" $((wx + 34)) $((wy + 481)) 170 32 normal
  crop "$pass-button-hover" $((wx + 34)) $((wy + 481)) 170 32 hover
  crop "$pass-button-pressed" $((wx + 34)) $((wy + 481)) 170 32 pressed
  pixels_differ normal hover || fail "the button looks the same under the pointer"
  pixels_differ hover pressed || fail "the button looks the same while held"
  local runs_before
  runs_before=$(count_lines "$OUT/$pass-window.out" '^Game directory: ')
  xdotool mouseup 1
  wait_until 30 "a second run after the click" \
    bash -c "[ \$(tr -d '\r' < '$OUT/$pass-window.out' | grep -c '^Game directory: ') -gt $runs_before ]"
  wait_until 60 "the second run to finish" \
    bash -c "[ \$(tr -d '\r' < '$OUT/$pass-window.out' | grep -cE '^(All done!|No updates needed)') -ge 2 ]"

  step "$pass: the wheel over the feed"
  xdotool mousemove "$((wx + 300))" "$((wy + 370))"
  sleep 0.3
  shot "$pass-feed-newest"
  xdotool click 4
  sleep 0.4
  shot "$pass-feed-up"
  for _ in 1 2 3 4 5; do xdotool click 5; done
  sleep 0.4
  shot "$pass-feed-down"
  crop "$pass-feed-newest" $((wx + 42)) $((wy + 288)) 530 172 newest
  crop "$pass-feed-up" $((wx + 42)) $((wy + 288)) 530 172 up
  crop "$pass-feed-down" $((wx + 42)) $((wy + 288)) 530 172 down
  pixels_differ newest up || fail "one wheel notch up did not scroll the feed"
  pixels_differ newest down && fail "five notches down did not bring back the newest lines"

  step "$pass: a drag by the banner moves the window"
  drag_banner "$wx" "$wy"
  wait_until 10 "the window to move to $((wx + 100)),$((wy + 50))" at_position "$win" $((wx + 100)) $((wy + 50))
  wx=$((wx + 100))
  wy=$((wy + 50))

  step "$pass: another folder side by side, and a second start on the same folder"
  make_game "$g3"
  start_updater "$pass-other" --console --gamedir "$(win_path "$g3")"
  local other=$UPID
  wait_until 60 "the updater on another folder, side by side" has_window "$other"
  wait_until 60 "the run on game3 to finish" feed_done "$OUT/$pass-other.out"
  local log_before
  log_before=$(md5sum < "$g2/FNH_Updater.log")
  # The same folder spelled in other letters and with a trailing separator.
  start_updater "$pass-second" --gamedir "$(win_path "${g2^^}")\\"
  wait_exit "$UPID" 30
  [ "$RC" = 0 ] || fail "a second start on the same folder: exit code $RC, expected 0"
  [ -s "$OUT/$pass-second.out" ] && fail "the second start printed: $(head -2 "$OUT/$pass-second.out")"
  # A script's console run must not go on as if the folder were updated.
  start_updater "$pass-console" --console --gamedir "$(win_path "${g2^^}")"
  wait_exit "$UPID" 30
  [ "$RC" = 3 ] || fail "a second console run on the same folder: exit code $RC, expected 3"
  tr -d '\r' < "$OUT/$pass-console.err" | grep -q "^Another updater is already updating .*: nothing was done.$" ||
    fail "the second console run did not say why: $(head -2 "$OUT/$pass-console.err")"
  [ "$(md5sum < "$g2/FNH_Updater.log")" = "$log_before" ] || fail "the second start wrote the session log"
  # Whether the first window comes forward is not checked here: Wine 8 does not carry
  # SetForegroundWindow from one process to the X server (the native run checks the raise).
  alive "$other" || fail "the updater on the other folder ended"
  alive "$pid" || fail "the first updater ended"
  local ox oy
  read -r ox oy _ _ <<<"$(geometry "$(window_of "$other")")"
  focus_feed "$ox" "$oy"
  xdotool key Escape
  wait_exit "$other" 15

  step "$pass: Esc closes the idle window"
  focus_feed "$wx" "$wy"
  xdotool key Escape
  wait_exit "$pid" 15
  [ "$RC" = 0 ] || fail "Esc on an idle window: exit code $RC"

  step "$pass: Esc during a run answered No, then Yes, in the message box"
  make_game "$g2" missing
  start_updater "$pass-esc" --console --gamedir "$(win_path "$g2")"
  pid=$UPID
  wait_until 60 "the slow download" has_text "$OUT/$pass-esc.out" "slow/voices.pck: update available"
  wait_until 20 "the window" has_window "$pid"
  win=$(window_of "$pid")
  read -r wx wy ww wh <<<"$(geometry "$win")"
  focus_feed "$wx" "$wy"
  xdotool key Escape
  wait_until 10 "the question" window_count_is "$pid" 2
  sleep 0.3
  shot "$pass-question"
  # No is the default button.
  xdotool key Return
  wait_until 10 "the question to go" window_count_is "$pid" 1
  sleep 1
  alive "$pid" || fail "the updater ended although the question was answered No"
  has_text "$OUT/$pass-esc.out" "All done!" && fail "the run was over before the question could be tested"
  shot "$pass-after-no"
  focus_feed "$wx" "$wy"
  xdotool key Escape
  wait_until 10 "the question again" window_count_is "$pid" 2
  xdotool key y
  wait_exit "$pid" 10
  [ "$RC" = 0 ] || fail "closing during a run: exit code $RC, expected 0"
  has_text "$OUT/$pass-esc.out" "All done!" && fail "the run was not stopped by Yes"
  [ -f "$g2/dat/slow/voices.pck" ] && ! cmp -s "$g2/dat/slow/voices.pck" "$WORK/srv/dat/slow/voices.pck" &&
    fail "a stopped run left a damaged voices.pck in place"

  step "$pass: a running game holds a file: the question, Retry once the game has ended"
  local g4="$WORK/$pass/game4"
  make_game "$g4"
  "$WINE" "$g4/Fernhollow.exe" "$(win_path "$g4/stop")" "$(win_path "$g4/ready")" \
    "$(win_path "$g4/dat/maps/forest.pck")" </dev/null >/dev/null 2>&1 &
  local game=$!
  PIDS+=($game)
  wait_until 30 "the game to hold its file" test -f "$g4/ready"
  start_updater "$pass-game" --console --gamedir "$(win_path "$g4")"
  pid=$UPID
  wait_until 60 "the game-running question" window_count_is "$pid" 2
  sleep 0.3
  shot "$pass-game-running"
  touch "$g4/stop"
  wait_until 30 "the game to end" dead "$game"
  # Retry is the default button.
  xdotool key Return
  wait_until 60 "the run to finish after Retry" feed_done "$OUT/$pass-game.out"
  has_text "$OUT/$pass-game.out" "All done!" || fail "the run after Retry did not finish well (see $OUT/$pass-game.out)"
  check_folder "$g4"
  focus_feed "$(geometry "$(window_of "$pid")" | cut -d' ' -f1)" "$(geometry "$(window_of "$pid")" | cut -d' ' -f2)"
  xdotool key Escape
  wait_exit "$pid" 15

  if [ "$wm" = yes ]; then
    step "$pass: the long lines of a failed connection wrap in the feed"
    local g5="$WORK/$pass/game5"
    make_game "$g5"
    FNH_UPDATE_HOSTS=localhost:1 start_updater "$pass-wrapped" --console --gamedir "$(win_path "$g5")"
    pid=$UPID
    wait_until 60 "the run to fail" has_text "$OUT/$pass-wrapped.out" "Press Check for Updates to try again."
    wait_until 20 "the window" has_window "$pid"
    sleep 0.5
    # To look at: the hint after the last error takes two rows of the feed.
    shot "$pass-wrapped"
    read -r wx wy ww wh <<<"$(geometry "$(window_of "$pid")")"
    focus_feed "$wx" "$wy"
    xdotool key Escape
    wait_exit "$pid" 15
  fi

  stop_wine_x
}

run_pass wine-composited yes
run_pass wine-bare no

step "without a display the window cannot be made: exit code 1, nothing started"
make_game "$WORK/nodisplay" missing
rc=0
(unset DISPLAY; "$WINE" "$UPDATER" --console --gamedir "$(win_path "$WORK/nodisplay")" \
  </dev/null >"$OUT/nodisplay.out" 2>"$OUT/nodisplay.err") || rc=$?
[ "$rc" = 1 ] || fail "no window: exit code $rc, expected 1"
[ -s "$OUT/nodisplay.out" ] && fail "no window, yet a run was started: $(head -2 "$OUT/nodisplay.out")"
[ -f "$WORK/nodisplay/dat/maps/hollow.pck" ] && fail "no window, yet the folder was updated"
wineserver -k </dev/null >/dev/null 2>&1 || true

e2e_finish
