#!/usr/bin/env bash
# The updater's main job, from the studio's side to the player's: builds the Linux
# updater and fnh-publish, makes a small sample release, publishes it, serves the site
# with tools/serve-release (HTTPS on loopback, signed by a certificate authority that only
# this demo trusts), and runs the updater on a demo game folder with some files outdated
# and one missing. With a display the updater opens its window there; without one it
# runs under Xvfb and the demo saves screenshots of the window mid-run and at the end.
# A second run then finds everything current. The feed is printed as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install_deps.sh
cmake --preset linux -B build/linux >/dev/null
cmake --build build/linux -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target FNH_Updater fnh-publish
updater=$root/build/linux/FNH_Updater

demo=$root/build/demo
if [ -d "$demo/server" ]; then tools/serve-release --stop "$demo/server" 2>/dev/null || true; fi
rm -rf "$demo"
mkdir -p "$demo"

# The sample release, laid out like an installed game: the game at its top, data in dat/.
release=$demo/release
sample() {  # sample PATH SIZE_KB
  mkdir -p "$(dirname "$release/$1")"
  head -c "$(( $2 * 1024 ))" /dev/urandom > "$release/$1"
}
sample "dat/maps/forest_01.pck" 6144
sample "dat/maps/hollow_02.pck" 3072
sample "dat/music/Thème de la forêt.ogg" 2048
sample "dat/textures/bark.png" 512
sample "dat/textures/moss.png" 384
sample "dat/scripts/main.lua" 16
printf '#!/bin/sh\necho "Fernhollow would start here."\n' > "$release/Fernhollow.x86_64"
chmod +x "$release/Fernhollow.x86_64"

echo "== Publishing the release"
build/linux/fnh-publish --game "$release" --updater "$updater" --out "$demo/site"

# The player's game folder: one file current, two outdated, the rest missing (the moss
# texture among them).
game=$demo/game
mkdir -p "$game/dat/maps" "$game/dat/textures"
cp "$release/dat/maps/hollow_02.pck" "$game/dat/maps/"
head -c 1000 /dev/urandom > "$game/dat/maps/forest_01.pck"
head -c 524288 /dev/urandom > "$game/dat/textures/bark.png"
printf '#!/bin/sh\necho "An old Fernhollow."\n' > "$game/Fernhollow.x86_64"

# A slow line, so that the window can be seen at work.
chmod -R a+rX "$demo/site"
eval "$(tools/serve-release --background --state "$demo/server" --max-seconds 900 --limit-rate 1m "$demo/site")"
export FNH_UPDATE_HOSTS SSL_CERT_FILE
xvfb_pid="" compositor_pid=""
cleanup() {
  tools/serve-release --stop "$demo/server" 2>/dev/null || true
  [ -z "$compositor_pid" ] || kill "$compositor_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
echo "== Update server: https://$FNH_UPDATE_HOSTS (demo certificate authority)"

# Waits up to SECONDS for a line matching PATTERN in FILE.
wait_for_line() {  # wait_for_line FILE PATTERN SECONDS
  local tries=$(( $3 * 10 ))
  while [ $tries -gt 0 ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
    tries=$(( tries - 1 ))
  done
  return 1
}

run_end='^(All done!.*|No updates needed\.|.*press Check for Updates to try again\.|Press Check for Updates to try again\.)$'

# The window's id, once the updater has mapped it.
updater_window() {
  xwininfo -root -tree 2>/dev/null | awk '/"Fernhollow Updater/ && /[0-9]+x[0-9]+/ {print $1; exit}'
}

# The window and a margin for its shadow, cut out of the whole screen so that the
# compositor's blending is in the picture.
screenshot() {  # screenshot FILE
  local geometry margin=24
  geometry=$(xwininfo -id "$(updater_window)" 2>/dev/null |
    awk -v m=$margin '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
                      /Width:/ {w=$NF} /Height:/ {h=$NF}
                      END {if (w) printf "%dx%d+%d+%d", w+2*m, h+2*m, (x>m?x-m:0), (y>m?y-m:0)}')
  import -window root ${geometry:+-crop "$geometry"} +repage "$1" 2>/dev/null && echo "   screenshot: $1"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "== First run, in its window on $DISPLAY (close the window when it is done)"
  "$updater" --console --gamedir "$game"
  echo
  echo "== Second run"
  "$updater" --console --gamedir "$game"
else
  # A private X server of its own, with a compositor so the window's shadow blends.
  Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$demo/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for_line "$demo/display" '^[0-9]+$' 20 || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(cat "$demo/display")
  xcompmgr >/dev/null 2>&1 &
  compositor_pid=$!
  shots=$demo/screenshots
  mkdir -p "$shots"
  echo "== First run, in its window on a virtual display ($DISPLAY)"
  "$updater" --console --gamedir "$game" > >(tee "$demo/first_run.txt") 2>&1 &
  run_pid=$!
  if wait_for_line "$demo/first_run.txt" 'file\(s\) to download' 60 && sleep 1 && [ -n "$(updater_window)" ]; then
    screenshot "$shots/mid_run.png"
  fi
  wait_for_line "$demo/first_run.txt" "$run_end" 120 || echo "(the run did not finish within two minutes)"
  window=$(updater_window)
  if [ -n "$window" ]; then
    sleep 0.5
    screenshot "$shots/end_of_run.png"
    # Esc after a run closes the window.
    if command -v xdotool >/dev/null; then xdotool windowactivate --sync "$window" key Escape 2>/dev/null || true; fi
  else
    echo "   (this build opened no window: the feed above is the whole run)"
  fi
  for _ in $(seq 50); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$run_pid" 2>/dev/null || true
  wait "$run_pid" 2>/dev/null || true
  echo
  echo "== Second run"
  "$updater" --console --exit-when-done --gamedir "$game"
fi
echo
echo "Game folder: $game   session log: $game/FNH_Updater.log"
if [ -n "${shots:-}" ] && ls "$shots"/*.png >/dev/null 2>&1; then echo "Screenshots: $shots"; fi
