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
# Cache headers by kind: what changes under its URL is revalidated by its ETag (a 304 for
# the same ETag), a block list named by its MD5 is kept for ever, a channel's as the live
# site's.
mkdir -p "$work/site/blocks" "$work/site/channels/beta/blocks" "$work/site/channels/beta/dat"
printf 'blocks' > "$work/site/blocks/0123456789abcdef0123456789abcdef"
printf 'blocks' > "$work/site/channels/beta/blocks/0123456789abcdef0123456789abcdef"
printf 'list' > "$work/site/channels/beta/dat/filelist.txt"
headers_of() { curl -sS -D - -o /dev/null --cacert "$SSL_CERT_FILE" "$@" | tr -d '\r'; }
for path in /dat/filelist.txt /dat/ten.bin /channels/beta/dat/filelist.txt; do
  got=$(headers_of "https://$FNH_UPDATE_HOSTS$path")
  grep -qx 'Cache-Control: no-cache' <<<"$got" || fail "$path without Cache-Control: no-cache: $got"
  etag=$(sed -n 's/^ETag: //p' <<<"$got")
  [ -n "$etag" ] || fail "$path without an ETag"
  [ "$(status_of "$path" -H "If-None-Match: $etag")" = 304 ] || fail "$path not revalidated by its ETag"
done
for path in /blocks/0123456789abcdef0123456789abcdef /channels/beta/blocks/0123456789abcdef0123456789abcdef; do
  got=$(headers_of "https://$FNH_UPDATE_HOSTS$path")
  grep -qx 'Cache-Control: public, max-age=31536000, immutable' <<<"$got" || fail "$path is not immutable: $got"
done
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
# The Windows build reads no SSL_CERT_FILE: the way to trust the authority there is named.
grep -qx 'serve-release:   certutil -user -addstore Root ca.pem' "$work/fg.err" || fail "no certutil line"
grep -qF "serve-release:   (ca.pem is $SSL_CERT_FILE; undo it with: certutil -user -delstore Root \"" "$work/fg.err" \
  || fail "the CA's path not named"

# Pid files that outlived their processes: one names a live process that is not ours (a
# pid given again after a reboot), one a process that is gone. Neither is signalled.
sleep 300 &
bystander=$!
trap 'kill "$bystander" 2>/dev/null || true; "$serve" --stop "$work/state" 2>/dev/null || true; rm -rf "$work"' EXIT
(exit 0) &
gone=$!
wait "$gone"
for pid in "$bystander" "$gone"; do
  mkdir -p "$work/stale/nginx"
  echo "$pid" > "$work/stale/nginx/nginx.pid"
  echo "$pid" > "$work/stale/watchdog.pid"
  "$serve" --stop "$work/stale" 2> "$work/stale.err" || fail "--stop with stale pid files: $(cat "$work/stale.err")"
  kill -0 "$bystander" 2>/dev/null || fail "--stop killed an unrelated process"
  [ ! -e "$work/stale/nginx/nginx.pid" ] && [ ! -e "$work/stale/watchdog.pid" ] || fail "stale pid files left"
  if [ "$pid" = "$bystander" ]; then
    grep -qx "serve-release: removed the stale $work/stale/nginx/nginx.pid: process $pid is not this state folder's nginx, left alone" "$work/stale.err" \
      || fail "no word of the stale nginx pid: $(cat "$work/stale.err")"
    grep -qx "serve-release: removed the stale $work/stale/watchdog.pid: process $pid is not this state folder's watchdog, left alone" "$work/stale.err" \
      || fail "no word of the stale watchdog pid: $(cat "$work/stale.err")"
  else
    grep -qx "serve-release: removed the stale $work/stale/nginx/nginx.pid: no process $pid runs" "$work/stale.err" \
      || fail "no word of the dead pid: $(cat "$work/stale.err")"
  fi
  # A start over a stale pid file serves; its own --stop ends only its own server.
  echo "$pid" > "$work/stale/nginx/nginx.pid"
  eval "$("$serve" --background --state "$work/stale" --max-seconds 60 "$work/site" 2>/dev/null)" \
    || fail "a start refused over a stale pid file"
  [ "$(status_of /dat/ten.bin)" = 200 ] || fail "GET after a start over a stale pid file"
  "$serve" --stop "$work/stale"
  port_closes "$FNH_UPDATE_HOSTS" || fail "still serving after --stop over a stale pid file"
  kill -0 "$bystander" 2>/dev/null || fail "an unrelated process was killed"
done
kill "$bystander"

# Any character in the site's path; the state folder's path goes into nginx's
# configuration, and a character it cannot carry is named.
dollar_site="$work/site \$HOME \"quoted\"; {x}"
cp -r "$work/site" "$dollar_site"
eval "$("$serve" --background --state "$work/dollar" --max-seconds 60 "$dollar_site")" || fail "a site path with \$"
[ "$(status_of /dat/ten.bin)" = 200 ] || fail "GET from a site path with \$"
"$serve" --stop "$work/dollar"
if "$serve" --background --state "$work/state\$x" "$work/site" 2> "$work/dollar.err"; then fail "a state path with \$ taken"; fi
grep -q "holds '\\$', which nginx's configuration cannot carry" "$work/dollar.err" || fail "no word of the \$: $(cat "$work/dollar.err")"

# --max-seconds in the background.
eval "$("$serve" --background --state "$work/state" --max-seconds 1 "$work/site")"
[ "$(status_of /dat/ten.bin)" = 200 ] || fail "GET before the time is up"
sleep 1
port_closes "$FNH_UPDATE_HOSTS" || fail "still serving after --max-seconds"
echo "serve-release: ok"
