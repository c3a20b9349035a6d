#!/usr/bin/env bash
# tools/serve-release answers as the updater needs, and stops as it says: with --stop,
# on Ctrl-C in the foreground, and by itself after --max-seconds.
#   serve_release_test.sh SERVE_RELEASE
set -euo pipefail
set -m  # background jobs in their own process groups, so that SIGINT reaches them as Ctrl-C would
serve=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/fnh-serve-test.XXXXXX")
trap '"$serve" --stop "$work/state" 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/site/dat"
printf '0123456789' > "$work/site/dat/ten.bin"
printf 'ten.bin\n' > "$work/site/dat/filelist.txt"

fail() { echo "FAIL: $*" >&2; exit 1; }
status_of() {  # status_of URL_PATH [curl options...]
  local path=$1; shift
  curl -sS -o /dev/null -w '%{http_code}' --cacert "$SSL_CERT_FILE" "$@" "https://$FNH_UPDATE_HOSTS$path"
}
# Waits up to five seconds for nothing to answer on the port.
port_closes() {
  local port=${1##*:}
  for _ in $(seq 50); do
    (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# Background, the answers, --stop.
eval "$("$serve" --background --state "$work/state" --max-seconds 120 "$work/site")"
[ -n "${FNH_UPDATE_HOSTS:-}" ] && [ -s "$SSL_CERT_FILE" ] || fail "no settings printed"
[ "$(status_of /dat/ten.bin)" = 200 ] || fail "GET"
head=$(curl -sS -I --cacert "$SSL_CERT_FILE" "https://$FNH_UPDATE_HOSTS/dat/ten.bin" | tr -d '\r')
grep -qx 'Content-Length: 10' <<<"$head" || fail "HEAD without Content-Length: $head"
grep -q '^Last-Modified: ' <<<"$head" || fail "HEAD without Last-Modified"
range=$(curl -sS -D - -o /dev/null --cacert "$SSL_CERT_FILE" -r 2-5 "https://$FNH_UPDATE_HOSTS/dat/ten.bin" | tr -d '\r')
grep -q '^HTTP/1.1 206' <<<"$range" && grep -qx 'Content-Range: bytes 2-5/10' <<<"$range" || fail "range: $range"
[ "$(status_of /dat/ten.bin -r 10-)" = 416 ] || fail "range past the end"
[ "$(status_of /dat/missing.bin)" = 404 ] || fail "missing file"
[ "$(status_of /dat/filelist.txt)" = 200 ] || fail "file list"
"$serve" --background --state "$work/state" "$work/site" 2>/dev/null && fail "a second server on one state folder"
"$serve" --stop "$work/state"
port_closes "$FNH_UPDATE_HOSTS" || fail "still serving after --stop"
[ ! -e "$work/state/nginx/nginx.pid" ] || fail "pid file left"

# Foreground, Ctrl-C.
"$serve" --state "$work/fg" "$work/site" > "$work/fg.out" 2> "$work/fg.err" &
fg_pid=$!
for _ in $(seq 100); do grep -q '^SSL_CERT_FILE=' "$work/fg.out" 2>/dev/null && break; sleep 0.1; done
eval "$(cat "$work/fg.out")"
[ "$(status_of /dat/ten.bin)" = 200 ] || fail "foreground GET"
kill -INT -- "-$fg_pid"
wait "$fg_pid" || fail "Ctrl-C ended it with status $?"
port_closes "$FNH_UPDATE_HOSTS" || fail "still serving after Ctrl-C"
grep -q 'stopped' "$work/fg.err" || fail "no word of stopping"

# --max-seconds in the background.
eval "$("$serve" --background --state "$work/state" --max-seconds 1 "$work/site")"
[ "$(status_of /dat/ten.bin)" = 200 ] || fail "GET before the time is up"
sleep 1
port_closes "$FNH_UPDATE_HOSTS" || fail "still serving after --max-seconds"
echo "serve-release: ok"
