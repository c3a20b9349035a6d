# What the native and the Wine end-to-end runs share: the waits, the update server with its
# release, the game folders, the feed and folder checks, the X server and the window manager.
# Sourced by run_e2e.sh and run_wine_e2e.sh once they have set
#   E2E_NAME  the script's name, for its messages
#   SRC       the source tree
#   OUT       where screenshots and output go
# and, where the program writes CR LF line ends (Windows), E2E_CRLF=1.

failures=0
step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
need_tools() {  # need_tools TOOL...: each on the PATH or in /usr/sbin (nginx)
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$E2E_NAME: $tool is missing" >&2; exit 2; }
  done
}

# e2e_begin: a fresh OUT, a scratch folder WORK that nginx's workers (another user) can read,
# and a clean-up at exit. A script that has more to end first defines e2e_before_cleanup.
e2e_begin() {
  rm -rf "$OUT"
  mkdir -p "$OUT"
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/fnh_$E2E_NAME.XXXXXX")
  chmod 755 "$WORK"
  PIDS=()
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  local pid
  if declare -F e2e_before_cleanup >/dev/null; then e2e_before_cleanup; fi
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$SRC/tools/serve-release" --stop "$WORK/server" 2>/dev/null || true
  rm -rf "$WORK"
}
e2e_finish() {
  if [ $failures -gt 0 ]; then
    echo "$E2E_NAME: $failures failure(s); screenshots and output in $OUT" >&2
    exit 1
  fi
  echo "$E2E_NAME: all passed; screenshots in $OUT"
}

# A wait that times out ends the whole script: what follows it depends on it.
give_up() {  # give_up SECONDS DESCRIPTION
  fail "timed out after ${1}s waiting for: $2"
  echo "$E2E_NAME: output and screenshots in $OUT" >&2
  exit 1
}
# wait_until SECONDS DESCRIPTION COMMAND...: polls COMMAND every 50 ms.
wait_until() {
  local limit=$1 what=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || give_up "$limit" "$what"
    sleep 0.05
  done
}
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! kill -0 "$1" 2>/dev/null; }
wait_exit() {  # wait_exit PID SECONDS: sets RC
  wait_until "$2" "updater $1 to end" dead "$1"
  RC=0
  wait "$1" || RC=$?
}

# The updater's output as lines; a Windows program's CR line ends would hide every match at
# a line's end, so they go, but only there: a native program that wrote CR would be a fault.
out_text() {
  if [ "${E2E_CRLF:-}" = 1 ]; then tr -d '\r' < "$1"; else cat "$1"; fi
}
has_text() { out_text "$1" | grep -qF -- "$2"; }
feed_done() { out_text "$1" | grep -qE '^(All done!|Some files were not updated|Game is up to date|No updates needed)'; }

# ---- the update server: tools/serve-release, with its own certificate authority ----

# make_release GAME_FILE NAME: small files, and one under slow/ that the server trickles, so
# that a run lasts long enough to be looked at and interrupted; GAME_FILE is published as the
# game executable NAME (kept in CLIENT).
make_release() {
  CLIENT=$2
  mkdir -p "$WORK/srv/dat" "$WORK/srv/client"
  publish maps/forest.pck 600
  publish maps/hollow.pck 300
  publish music/theme.ogg 200
  publish scripts/main.lua 4
  publish slow/voices.pck 3072
  cp "$1" "$WORK/srv/client/$CLIENT"
  md5sum < "$WORK/srv/client/$CLIENT" | cut -d' ' -f1 > "$WORK/srv/client/$CLIENT.md5"
  (cd "$WORK/srv/dat" && find . -type f ! -name '*.md5' ! -name filelist.txt | sed 's|^\./||' | sort) > "$WORK/srv/dat/filelist.txt"
}
publish() {  # publish PATH SIZE_KB
  local target="$WORK/srv/dat/$1"
  mkdir -p "$(dirname "$target")"
  head -c "$(($2 * 1024))" /dev/urandom > "$target"
  echo "$(md5sum < "$target" | cut -d' ' -f1)  $(basename "$target")" > "$target.md5"
}
# start_server SLOW_RATE: sets and exports FNH_UPDATE_HOSTS and SSL_CERT_FILE, sets port.
start_server() {
  eval "$("$SRC/tools/serve-release" --background --state "$WORK/server" --max-seconds 3600 \
    --slow /dat/slow/ "$1" "$WORK/srv")"
  export FNH_UPDATE_HOSTS SSL_CERT_FILE
  port=${FNH_UPDATE_HOSTS##*:}
}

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
  cp "$WORK/srv/client/$CLIENT" "$dir/"
  [ "${2:-}" = missing ] || cp "$WORK/srv/dat/slow/voices.pck" "$dir/dat/slow/"
}

# The feed of the first run over a folder made by make_game DIR missing, with the folder as
# the program names it.
expected_first_run() {  # expected_first_run SHOWN_DIR
  cat <<EOF
Game directory: $1
Update server: localhost:$port
$CLIENT: up to date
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

# Downloads end in any order: each block of file lines (two blanks first) is sorted. The
# plain progress lines ("[ 41%] ...") come and go with the speed: they are no feed lines.
sort_file_blocks() {
  local line block=() progress='^\[[ 0-9]{3}%\] '
  flush() {
    [ ${#block[@]} -eq 0 ] || printf '%s\n' "${block[@]}" | LC_ALL=C sort
    block=()
  }
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ $progress ]] && continue
    if [[ $line == "  "* ]]; then
      block+=("$line")
    else
      flush
      printf '%s\n' "$line"
    fi
  done < <(out_text "$1")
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

# ---- the X server and the window manager ----
start_x() {  # start_x: sets DISPLAY to a fresh Xvfb
  local fifo="$WORK/displayfd" n
  rm -f "$fifo"
  mkfifo "$fifo"
  timeout 3600 Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  PIDS+=($XVFB_PID)
  read -r -t 30 n < "$fifo" || { echo "$E2E_NAME: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
  # A coloured desktop: margins showing black instead would be a window that is not shaped
  # or not composited. (-noreset keeps it: the server resets when its last client leaves.)
  xsetroot -solid '#3060a0'
}
stop_x() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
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
# openbox and xcompmgr on the current display; they end with their X server.
start_wm() {
  timeout 1800 openbox </dev/null >/dev/null 2>&1 &
  PIDS+=($!)
  wait_until 20 "openbox" bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window"
  timeout 1800 xcompmgr </dev/null >/dev/null 2>&1 &
  PIDS+=($!)
  wait_until 20 "xcompmgr" compositor_running
}

geometry() {  # geometry WINDOW: "X Y W H" on the root
  local info
  info=$(xwininfo -id "$1")
  echo "$(awk '/Absolute upper-left X/ {print $4}' <<<"$info") $(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")" \
    "$(awk '/Width:/ {print $2}' <<<"$info") $(awk '/Height:/ {print $2}' <<<"$info")"
}
shot() { import -window root "$OUT/$1.png"; }  # shot NAME: the whole screen into OUT/NAME.png
pixel() {  # pixel NAME X Y: "r,g,b" of one screen pixel
  convert "$OUT/$1.png" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9,]*\)).*/\1/p'
}
# drag_banner WX WY: presses in the banner of the window at WX,WY and moves by +100,+50 in
# small steps, as a hand does.
drag_banner() {
  local s
  xdotool mousemove "$(($1 + 200))" "$(($2 + 120))"
  xdotool mousedown 1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$(($1 + 200 + s * 10))" "$(($2 + 120 + s * 5))"
    sleep 0.03
  done
  xdotool mouseup 1
}
