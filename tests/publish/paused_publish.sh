#!/usr/bin/env bash
# A publish into a site that players update from, stopped (SIGSTOP) at seeded random
# points of its writes while the real updater runs against the served site each time:
# no run installs a file that is neither the old release's nor the new one's, and a run
# that fails names the file and why. Once the publish goes on, a run gets the new release.
#   paused_publish.sh FNH_PUBLISH FNH_UPDATER SERVE_RELEASE [SEED]
set -euo pipefail
publish=$1 updater=$2 serve=$3 seed=${4:-16}
RANDOM=$seed
work=$(mktemp -d "${TMPDIR:-/tmp}/fnh-paused-publish.XXXXXX")
publisher=""
cleanup() {
  if [ -n "$publisher" ]; then kill -KILL "$publisher" 2>/dev/null || true; fi
  "$serve" --stop "$work/server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
fail() { echo "FAIL (seed $seed): $*" >&2; exit 1; }

# Contents that tell the release and the file apart, of sizes from 1 to 60 KiB.
make_file() {  # make_file PATH TAG SIZE
  mkdir -p "$(dirname "$1")"
  { yes "$2" || true; } | head -c "$3" > "$1"
}
old=$work/old new=$work/new
for i in $(seq -w 1 30); do
  folder=$([ $((10#$i % 3)) = 0 ] && echo maps || echo music)
  make_file "$old/dat/$folder/f$i.pck" "old $i" $(( (10#$i * 2039) % 61440 + 1 ))
done
cp -a "$old" "$new"
for i in $(seq -w 1 12); do make_file "$new/dat/$([ $((10#$i % 3)) = 0 ] && echo maps || echo music)/f$i.pck" "new $i" $(( 10#$i * 3001 )); done
for i in $(seq -w 25 30); do rm "$new/dat/$([ $((10#$i % 3)) = 0 ] && echo maps || echo music)/f$i.pck"; done
for i in $(seq 1 6); do make_file "$new/dat/added/n$i.pck" "added $i" $(( i * 5003 )); done
printf '#!/bin/sh\necho old\n' > "$old/Fernhollow.x86_64"
printf '#!/bin/sh\necho new\n' > "$new/Fernhollow.x86_64"

# The updater publishes itself: its digest matches the running one, so it stays put.
"$publish" --game "$old" --updater "$updater" --out "$work/site" >/dev/null
cp -a "$work/site" "$work/site-old"
eval "$("$serve" --background --state "$work/server" --max-seconds 600 "$work/site" 2>/dev/null)"
export FNH_UPDATE_HOSTS SSL_CERT_FILE

# An updater that meets a file whose bytes disagree with the old manifest retries it for
# minutes; once it has named the file and the reason, the rest of its run proves nothing
# more, so it is stopped there (as a player closing the window would).
# (No command substitution runs while the updater does: bash 5.2 can lose the status of
# a background job that ends while it waits for one.)
run_updater() {  # run_updater GAME FEED: the exit status
  local pid status=0 polls=0
  : > "$2"
  env -u DISPLAY -u WAYLAND_DISPLAY "$updater" --console --exit-when-done --gamedir "$1" > "$2" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ $polls -lt 1200 ]; do
    if grep -Eq '^  [^ ].*: .* - (retrying|resuming at .*)$' "$2"; then
      kill -TERM "$pid" 2>/dev/null || true
      break
    fi
    sleep 0.1
    polls=$((polls + 1))
  done
  wait "$pid" || status=$?
  return $status
}
mkdir "$work/game-old"
run_updater "$work/game-old" "$work/feed" || fail "installing the old release: $(cat "$work/feed")"

# Every file of the game folder is the old release's or the new one's.
check_game() {  # check_game GAME
  local rel
  while IFS= read -r -d '' rel; do
    rel=${rel#"$1"/}
    case "$rel" in dat/.fnh_md5cache|dat/.fnh_listed|FNH_Updater.log|FNH_Updater.log.1) continue ;; esac
    cmp -s "$1/$rel" "$old/$rel" 2>/dev/null || cmp -s "$1/$rel" "$new/$rel" 2>/dev/null \
      || fail "step $step: $rel is neither the old release's nor the new one's"
  done < <(find "$1" -type f ! -name '*.tmp' -print0)
}

# A failed run names each file it could not get and why.
check_failure() {  # check_failure FEED
  grep -Eq '^  (maps|music|added)/[^:]+: .+' "$1" || grep -Eq '^  Fernhollow.x86_64: .+' "$1" \
    || fail "step $step: the run failed without naming a file: $(cat "$1")"
}

# Starts the publish of the new release into a fresh copy of the old site, stopped
# before write step $1; total is set to the number of write steps.
start_paused() {
  rm -rf "$work/site" && cp -a "$work/site-old" "$work/site"
  FNH_PUBLISH_PAUSE_AT_STEP=$1 "$publish" --game "$new" --updater "$updater" --out "$work/site" \
    > "$work/publish.out" 2> "$work/publish.err" &
  publisher=$!
  # Generous: an ASan build on two loaded cores can take many seconds to reach the step.
  local deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    if grep -q '^fnh-publish: pausing before write step' "$work/publish.err" &&
       [ "$(awk '{print $3}' "/proc/$publisher/stat" 2>/dev/null)" = T ]; then
      total=$(sed -n 's/^fnh-publish: pausing before write step [0-9]* of \([0-9]*\)$/\1/p' "$work/publish.err")
      return 0
    fi
    kill -0 "$publisher" 2>/dev/null || fail "the publish ended before step $1: $(cat "$work/publish.err")"
    sleep 0.05
  done
  fail "the publish did not stop at step $1"
}

finish_publish() {
  kill -CONT "$publisher"
  wait "$publisher" || fail "the publish failed after its pause: $(cat "$work/publish.err")"
  publisher=""
}

# Step 0 tells how many steps there are: each new file staged, then renamed (half of
# the steps after the removals), then the removals.
step=0
start_paused 0
finish_publish
removals=6
renames=$(( (total - removals) / 2 ))
steps=(0)
for _ in 1 2; do steps+=( $(( RANDOM % total )) ); done
for _ in $(seq 6); do steps+=( $(( renames + RANDOM % (total - renames) )) ); done
failed_runs=0
for step in "${steps[@]}"; do
  start_paused "$step"
  rm -rf "$work/game" && cp -a "$work/game-old" "$work/game"
  # Two files are missing, a changed one and an unchanged one, so that the run
  # downloads whatever the site holds for them at that moment.
  rm "$work/game/dat/music/f02.pck" "$work/game/dat/maps/f18.pck"
  if run_updater "$work/game" "$work/feed"; then :; else
    failed_runs=$((failed_runs + 1))
    check_failure "$work/feed"
  fi
  check_game "$work/game"
  finish_publish
  (cd "$work/site/dat" && md5sum --check --quiet --strict filelist.md5) || fail "step $step: the finished site is broken"
  # The finished site serves the new release whole.
  run_updater "$work/game" "$work/feed" || fail "step $step: the run after the publish failed: $(cat "$work/feed")"
  # (The updater leaves files the list no longer names where they are.)
  while IFS= read -r -d '' rel; do
    cmp -s "$new/$rel" "$work/game/$rel" || fail "step $step: $rel is not the new release's after the publish"
  done < <(cd "$new" && find . -type f -print0)
done
echo "paused publish: ok (seed $seed, $total write steps, stopped at ${steps[*]}; $failed_runs runs failed, each naming its file)"
