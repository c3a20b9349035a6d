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
[ -f "$UPDATER" ] || { echo "run_wine_e2e: no updater at $UPDATER" >&2; exit 2; }
[ -f "$TRUST" ] && [ -f "$GAME" ] || { echo "run_wine_e2e: no $TRUST or $GAME" >&2; exit 2; }
[ -x "$WINE" ] || { echo "run_wine_e2e: no $WINE" >&2; exit 2; }
for tool in Xvfb xdotool xprop xwininfo import convert compare xsetroot openbox xcompmgr openssl wineserver; do
  command -v "$tool" >/dev/null || { echo "run_wine_e2e: $tool is missing" >&2; exit 2; }
done
[ -x /usr/sbin/nginx ] || { echo "run_wine_e2e: nginx is missing" >&2; exit 2; }

rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/fnh_wine_e2e.XXXXXX")
chmod 755 "$WORK"  # nginx's workers read the release
PIDS=()

export WINEPREFIX=$BUILD/e2e-wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8

SERVE=$(cd "$(dirname "$0")/../.." && pwd)/tools/serve-release
cleanup() {
  local pid
  wineserver -k </dev/null >/dev/null 2>&1 || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$SERVE" --stop "$WORK/server" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND every 50 ms. A wait that times out
# ends the script: what follows depends on it.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $end ]; then
      fail "timed out after ${limit}s waiting for: $what"
      echo "run_wine_e2e: output and screenshots in $OUT" >&2
      exit 1
    fi
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! kill -0 "$1" 2>/dev/null; }
has_text() { tr -d '\r' < "$1" | grep -qF -- "$2"; }
count_lines() { tr -d '\r' < "$1" | grep -cE -- "$2" || true; }
win_path() { echo "Z:${1//\//\\}"; }

# ---- the update server: tools/serve-release, with its own certificate authority ----
mkdir -p "$WORK/srv/dat" "$WORK/srv/client"

# The release: small files, and one under slow/ that the server trickles, so that a run lasts
# long enough to be looked at and interrupted.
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
cp "$GAME" "$WORK/srv/client/Fernhollow.exe"
md5sum < "$WORK/srv/client/Fernhollow.exe" | cut -d' ' -f1 > "$WORK/srv/client/Fernhollow.exe.md5"
(cd "$WORK/srv/dat" && find . -type f ! -name '*.md5' ! -name filelist.txt | sed 's|^\./||' | sort) > "$WORK/srv/dat/filelist.txt"

eval "$("$SERVE" --background --state "$WORK/server" --max-seconds 3600 --slow /dat/slow/ 300k "$WORK/srv")"
export FNH_UPDATE_HOSTS
port=${FNH_UPDATE_HOSTS##*:}
# The prefix trusts the server's authority, given to it in DER.
mkdir -p "$WORK/tls"
openssl x509 -in "$SSL_CERT_FILE" -outform DER -out "$WORK/tls/ca.der"

# A game folder: the fast files present and current except maps/forest.pck (damaged) and
# maps/hollow.pck (missing); the game executable current; slow/voices.pck current unless the
# second argument is "missing".
make_game() {  # make_game DIR [missing]
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir/dat/music" "$dir/dat/scripts" "$dir/dat/maps" "$dir/dat/slow"
  cp "$WORK/srv/dat/music/theme.ogg" "$dir/dat/music/"
  cp "$WORK/srv/dat/scripts/main.lua" "$dir/dat/scripts/"
  head -c 1000 /dev/urandom > "$dir/dat/maps/forest.pck"
  cp "$WORK/srv/client/Fernhollow.exe" "$dir/"
  [ "${2:-}" = missing ] || cp "$WORK/srv/dat/slow/voices.pck" "$dir/dat/slow/"
}

expected_first_run() {  # the feed over a folder made by make_game DIR missing
  cat <<EOF
Game directory: $(win_path "$1")
Update server: localhost:$port
Fernhollow.exe: up to date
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
  done < <(tr -d '\r' < "$1")
  flush
}

check_feed() {  # check_feed ACTUAL EXPECTED: every expected line in order, nothing else
  local i=0 want
  local -a got want_lines
  mapfile -t got < <(sort_file_blocks "$1")
  mapfile -t want_lines < "$2"
  if [ ${#got[@]} -ne ${#want_lines[@]} ]; then
    fail "feed has ${#got[@]} lines, expected ${#want_lines[@]} (see $1)"
    return
  fi
  for want in "${want_lines[@]}"; do
    [ "${got[$i]}" = "$want" ] || fail "feed line $((i + 1)): '${got[$i]}', expected '$want'"
    i=$((i + 1))
  done
}

check_folder() {  # check_folder DIR: every listed file matches the release
  local rel
  while read -r rel; do
    cmp -s "$WORK/srv/dat/$rel" "$1/dat/$rel" || fail "$1/dat/$rel differs from the release"
  done < "$WORK/srv/dat/filelist.txt"
}
feed_done() { tr -d '\r' < "$1" | grep -qE '^(All done!|Some files were not updated|Game is up to date|No updates needed)'; }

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
start_x() {  # start_x: a fresh Xvfb, a wineserver bound to it, the authority trusted
  local fifo="$WORK/displayfd" n
  rm -f "$fifo"
  mkfifo "$fifo"
  timeout 3600 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  PIDS+=($XVFB_PID)
  read -r -t 30 n < "$fifo" || { echo "run_wine_e2e: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
  # A coloured desktop: margins showing black instead would be a window without its alpha.
  # (-noreset keeps it: the server would otherwise reset when its last client leaves.)
  xsetroot -solid '#3060a0'
  # Wine's helper processes must not hold this script's output open.
  wineserver -p </dev/null >/dev/null 2>&1 &
  "$WINE" "$TRUST" "$(win_path "$WORK/tls/ca.der")" </dev/null >/dev/null 2>&1 ||
    { echo "run_wine_e2e: the prefix did not take the test authority" >&2; exit 1; }
}
stop_x() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}

windows_of() {  # windows_of PID: the top-level windows titled "Fernhollow Updater" of that process
  xdotool search --all --onlyvisible --pid "$1" --name '^Fernhollow Updater$' 2>/dev/null || true
}
window_of() { windows_of "$1" | head -1; }
has_window() { [ -n "$(windows_of "$1")" ]; }
window_count_is() { [ "$(windows_of "$1" | wc -l)" = "$2" ]; }
geometry() {  # geometry WINDOW: "X Y W H" on the root
  local info
  info=$(xwininfo -id "$1")
  echo "$(awk '/Absolute upper-left X/ {print $4}' <<<"$info") $(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")" \
    "$(awk '/Width:/ {print $2}' <<<"$info") $(awk '/Height:/ {print $2}' <<<"$info")"
}
at_position() { [ "$(geometry "$1" | cut -d' ' -f1,2)" = "$2 $3" ]; }
shot() { import -window root "$OUT/$1.png"; }
crop() {  # crop NAME X Y W H OUTNAME: a part of a screenshot
  convert "$OUT/$1.png" -crop "${4}x${5}+${2}+${3}" +repage "$WORK/$6.png"
}
pixels_differ() {  # pixels_differ A B: true when two crops differ in some pixel
  local n
  n=$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true)
  [ "${n%%.*}" -gt 0 ] 2>/dev/null
}
pixel() {  # pixel NAME X Y: "r,g,b" of one screen pixel
  convert "$OUT/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9,]*\)).*/\1/p'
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
wait_exit() {  # wait_exit PID SECONDS: sets RC
  wait_until "$2" "updater $1 to end" dead "$1"
  RC=0
  wait "$1" || RC=$?
}

run_pass() {  # run_pass NAME yes|no: with or without a window manager and compositor
  local pass=$1 wm=$2
  local g1="$WORK/$pass/game1" g2="$WORK/$pass/game2" g3="$WORK/$pass/game3"
  start_x
  if [ "$wm" = yes ]; then
    timeout 1800 openbox </dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    wait_until 20 "openbox" bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
    timeout 1800 xcompmgr </dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 0.5
  fi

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
  expected_first_run "$g1" > "$WORK/expected"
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
  xdotool mousemove "$((wx + 200))" "$((wy + 120))"
  xdotool mousedown 1
  local s
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((wx + 200 + s * 10))" "$((wy + 120 + s * 5))"
    sleep 0.03
  done
  xdotool mouseup 1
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
  start_updater "$pass-second" --console --gamedir "$(win_path "${g2^^}")\\"
  wait_exit "$UPID" 30
  [ "$RC" = 0 ] || fail "a second start on the same folder: exit code $RC, expected 0"
  [ -s "$OUT/$pass-second.out" ] && fail "the second start printed: $(head -2 "$OUT/$pass-second.out")"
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

  stop_x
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

if [ $failures -gt 0 ]; then
  echo "run_wine_e2e: $failures failure(s); screenshots and output in $OUT" >&2
  exit 1
fi
echo "run_wine_e2e: all passed; screenshots in $OUT"
