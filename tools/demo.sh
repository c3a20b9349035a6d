#!/usr/bin/env bash
# The updater's main job against a local demo update server: builds the Linux updater,
# publishes a small game on an HTTPS nginx on loopback (with its own demo certificate
# authority), then runs the updater twice on a demo game folder: the first run installs
# and repairs files, the second finds everything current. The feed is printed as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset linux -B build/linux >/dev/null
cmake --build build/linux -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target FNH_Updater

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/srv/dat" "$demo/srv/client" "$demo/game/dat"

# The published game: a few data files in folders, one with spaces and accents in its name.
publish() {  # publish SERVER_PATH BYTES_SOURCE SIZE_KB
  local target="$demo/srv/$1"
  mkdir -p "$(dirname "$target")"
  head -c "$(( $3 * 1024 ))" "$2" > "$target"
  echo "$(md5sum < "$target" | cut -d' ' -f1)  $(basename "$target")" > "$target.md5"
}
publish "dat/maps/forest_01.pck" /dev/urandom 6144
publish "dat/maps/hollow_02.pck" /dev/urandom 3072
publish "dat/music/Thème de la forêt.ogg" /dev/urandom 2048
publish "dat/textures/bark.png" /dev/urandom 512
publish "dat/scripts/main.lua" /dev/urandom 16
printf '#!/bin/sh\necho "Fernhollow would start here."\n' > "$demo/srv/client/Fernhollow.x86_64"
echo "$(md5sum < "$demo/srv/client/Fernhollow.x86_64" | cut -d' ' -f1)" > "$demo/srv/client/Fernhollow.x86_64.md5"
(cd "$demo/srv/dat" && find . -type f ! -name '*.md5' ! -name filelist.txt | sed 's|^\./||' | sort) > "$demo/srv/dat/filelist.txt"

# The local install: one file current, one damaged, the rest missing.
mkdir -p "$demo/game/dat/maps"
cp "$demo/srv/dat/maps/hollow_02.pck" "$demo/game/dat/maps/"
head -c 1000 /dev/urandom > "$demo/game/dat/maps/forest_01.pck"

# The update server: nginx on loopback with a certificate authority that only this demo trusts.
chmod -R a+rX "$demo/srv"
eval "$(tools/serve-release --background --state "$demo/server" --max-seconds 600 "$demo/srv")"
trap 'tools/serve-release --stop "$demo/server"' EXIT
export FNH_UPDATE_HOSTS SSL_CERT_FILE
echo "== Update server: https://$FNH_UPDATE_HOSTS (demo certificate authority)"
echo "== First run"
build/linux/FNH_Updater --console --gamedir "$demo/game"
echo
echo "== Second run"
build/linux/FNH_Updater --console --gamedir "$demo/game"
echo
echo "Game folder: $demo/game   session log: $demo/game/FNH_Updater.log"
