#!/usr/bin/env bash
# The updater's main job, from the studio's side to the player's: builds the Linux
# updater and fnh-publish, makes a small sample release, publishes it, serves the site
# with tools/serve-release (HTTPS on loopback, signed by a certificate authority that only
# this demo trusts), and runs the updater on a demo game folder with some files outdated
# and one missing. With a display the updater opens its window there; without one it
# runs under Xvfb and the demo saves screenshots of the window mid-run and at the end.
# A second run then finds everything current. A changed game pack, published again,
# then comes as a patch: the feed says how little it fetched. The feed is printed as it goes.
# The release is signed: the demo makes a studio key, builds the updater with its public
# half, and at the end plays the attacker who controls the server: a data file is
# replaced together with its checksum texts, and the updater refuses it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tools/install_deps.sh
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake --preset linux -B build/linux >/dev/null
cmake --build build/linux -j "$jobs" --target fnh-publish

# The studio's key, made once and kept (outside build/demo, so that the updater built
# with it stays current across demo runs). A real studio keeps it offline.
keys=$root/build/demo-keys
if [ ! -f "$keys/studio.key" ]; then
  mkdir -p "$keys"
  echo "== Making the studio's release key"
  build/linux/fnh-publish --new-key "$keys/studio.key"
fi
echo "== Building the updater with the studio's public key"
cmake --preset linux -B build/linux-signed -DFNH_RELEASE_KEYS="$keys/studio.key.pub" >/dev/null
cmake --build build/linux-signed -j "$jobs" --target FNH_Updater
updater=$root/build/linux-signed/FNH_Updater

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
# A game pack large enough to get a block list: changed later, it comes as a patch.
sample "dat/maps/valley_03.pck" 17408
printf '#!/bin/sh\necho "Fernhollow would start here."\n' > "$release/Fernhollow.x86_64"
chmod +x "$release/Fernhollow.x86_64"

echo "== Publishing the release, signed"
build/linux/fnh-publish --game "$release" --updater "$updater" --out "$demo/site" --sign "$keys/studio.key" --release 1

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
    # Esc after a run closes the window. This display has no window manager to activate
    # it, so the keyboard focus is given to the window directly.
    xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
  else
    echo "   (this build opened no window: the feed above is the whole run)"
  fi
  for _ in $(seq 50); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$run_pid" 2>/dev/null; then
    kill "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
    echo "The updater's window did not close on Esc within 5 s: the demo stopped it" >&2
    exit 1
  fi
  wait "$run_pid" 2>/dev/null || true
  echo
  echo "== Second run"
  "$updater" --console --exit-when-done --gamedir "$game"
fi

# The studio changes the valley pack (an asset of 300 KiB inserted in its middle, which
# shifts everything after it) and publishes release 2: the player's updater keeps what
# its copy still holds and fetches only the new asset's blocks.
echo
echo "== A changed game pack, published as release 2"
pack=$release/dat/maps/valley_03.pck
{ head -c 8388608 "$pack"; head -c 307200 /dev/urandom; tail -c +8388609 "$pack"; } > "$demo/valley_03.pck"
mv "$demo/valley_03.pck" "$pack"
build/linux/fnh-publish --game "$release" --updater "$updater" --out "$demo/site" --sign "$keys/studio.key" --release 2
chmod -R a+rX "$demo/site"
"$updater" --console --exit-when-done --gamedir "$game" > "$demo/patch_run.txt" 2>&1 || true
cat "$demo/patch_run.txt"
if grep -q 'valley_03.pck patched (' "$demo/patch_run.txt" && cmp -s "$pack" "$game/dat/maps/valley_03.pck"; then
  echo "Patched, as it should be:"
  grep 'patched (' "$demo/patch_run.txt"
else
  echo "The changed pack did NOT come as a patch" >&2
  exit 1
fi

# The attacker controls the server: the forest map is swapped for another file, and its
# checksum text and the checksum manifest are made to match, as a hijacked host would.
# The player's copy is outdated, so the updater fetches it and must refuse it.
echo
echo "== A tampered file on the server"
site_dat=$demo/site/dat
head -c 6291456 /dev/urandom > "$site_dat/maps/forest_01.pck"
( cd "$site_dat" && md5sum maps/forest_01.pck | sed 's|maps/||' > maps/forest_01.pck.md5 &&
  xargs -d '\n' md5sum -- < filelist.txt > filelist.md5 )
head -c 1000 /dev/urandom > "$game/dat/maps/forest_01.pck"
"$updater" --console --exit-when-done --gamedir "$game" > "$demo/tampered_run.txt" 2>&1 || true
cat "$demo/tampered_run.txt"
echo
if grep -q 'forest_01.pck: does not match the signed release' "$demo/tampered_run.txt"; then
  echo "Refused, as it must be:"
  grep 'does not match the signed release' "$demo/tampered_run.txt"
else
  echo "The tampered file was NOT refused" >&2
  exit 1
fi
echo
echo "Game folder: $game   session log: $game/FNH_Updater.log"
if [ -n "${shots:-}" ] && ls "$shots"/*.png >/dev/null 2>&1; then echo "Screenshots: $shots"; fi
