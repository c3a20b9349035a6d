#!/usr/bin/env bash
# Builds the Linux updater and runs it on a demo game folder, printing its feed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset linux -B build/linux >/dev/null
cmake --build build/linux -j "$(nproc)" --target FNH_Updater
demo=build/demo/game
mkdir -p "$demo/dat"
printf 'demo game\n' > "$demo/Fernhollow.x86_64"
build/linux/FNH_Updater --console --gamedir "$demo"
echo "Session log: $demo/FNH_Updater.log"
