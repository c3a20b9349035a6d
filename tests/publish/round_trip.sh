#!/usr/bin/env bash
# A release published with fnh-publish, served by tools/serve-release and installed by
# the updater into an empty game folder arrives byte for byte.
#   round_trip.sh FNH_PUBLISH FNH_UPDATER SERVE_RELEASE
set -euo pipefail
publish=$1 updater=$2 serve=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/fnh-round-trip.XXXXXX")
cleanup() {
  "$serve" --stop "$work/server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

release=$work/release
mkdir -p "$release/dat/maps" "$release/dat/music" "$release/dat/a/b/c" "$work/game"
head -c 2500000 /dev/urandom > "$release/dat/maps/forest 01.pck"
head -c 70000 /dev/urandom > "$release/dat/music/Thème de la forêt.ogg"
: > "$release/dat/a/b/c/empty.txt"
echo 'print("hello")' > "$release/dat/a/main.lua"
printf '#!/bin/sh\necho "Fernhollow"\n' > "$release/Fernhollow.x86_64"
printf 'The bridge holds again.\nNew map: Étang\n' > "$work/notes.txt"

# The updater publishes itself: its digest matches the running one, so it stays put.
"$publish" --game "$release" --updater "$updater" --out "$work/site" --notes "$work/notes.txt"
# The watchdog outlasts the test's own time-out: a slow run (ThreadSanitizer on two loaded
# cores) must not lose its server half-way; the trap stops it in every other case.
eval "$("$serve" --background --state "$work/server" --max-seconds 600 "$work/site")"
export FNH_UPDATE_HOSTS SSL_CERT_FILE

# Without a display the updater runs one update in the console and says how it went.
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" --console --exit-when-done --gamedir "$work/game" | tee "$work/feed"
grep -qx 'All done!' "$work/feed"
# The release notes it installed follow the summary.
grep -A2 -x 'Release notes:' "$work/feed" | grep -qx '  New map: Étang'
# The manifest fnh-publish wrote is the one the updater read its digests from.
grep -q 'Checksums: /dat/filelist.md5 covers 5 of 5 listed files' "$work/game/FNH_Updater.log"

diff -r "$release/dat" "$work/game/dat" -x .fnh_md5cache -x .fnh_listed -x release-notes.txt
cmp "$work/notes.txt" "$work/game/dat/release-notes.txt"
cmp "$release/Fernhollow.x86_64" "$work/game/Fernhollow.x86_64"

# A second run finds everything current.
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" --console --exit-when-done --gamedir "$work/game" | tee "$work/feed2"
grep -qx 'No updates needed.' "$work/feed2"
if grep -q 'Release notes:' "$work/feed2"; then echo "notes shown again by a run that installed nothing" >&2; exit 1; fi

# A beta channel published into the same site, served by the same server: an updater
# started with --channel beta installs it, one started without goes back to the live game.
beta=$work/beta
cp -a "$release" "$beta"
head -c 300000 /dev/urandom > "$beta/dat/maps/forest 01.pck"
"$publish" --game "$beta" --updater "$updater" --out "$work/site" --channel beta
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" --console --exit-when-done --gamedir "$work/game" --channel beta \
  | tee "$work/feed3"
grep -qx 'All done!' "$work/feed3"
grep -q "Update server: .*/channels/beta$" "$work/game/FNH_Updater.log"
cmp "$beta/dat/maps/forest 01.pck" "$work/game/dat/maps/forest 01.pck"
[ -f "$work/game/dat/.fnh_md5cache-beta" ]
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" --console --exit-when-done --gamedir "$work/game" | tee "$work/feed4"
grep -qx 'All done!' "$work/feed4"
cmp "$release/dat/maps/forest 01.pck" "$work/game/dat/maps/forest 01.pck"
echo "round trip: ok"
