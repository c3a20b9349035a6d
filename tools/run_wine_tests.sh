#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: tools/run_wine_tests.sh BUILD_DIR [ctest args...]
# Wine's helper processes must not inherit ctest's output pipe, or every test waits
# for them: the wineserver and a first program are started beforehand, detached.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names Unix files in the locale's character set: without UTF-8 it cannot create
# the non-ASCII file names the tests use.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64

xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  # Windows can only be created with a display; a private one keeps the tests headless.
  for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init </dev/null >/dev/null 2>&1 || true
fi
# Drive Q: is a folder of its own, for the tests of a game folder at the top of a drive
# (on Windows: subst Q: <folder>).
mkdir -p "$build/wine-drive-q"
ln -sfn "$build/wine-drive-q" "$WINEPREFIX/dosdevices/q:"
wineserver -p </dev/null >/dev/null 2>&1 &
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

ctest --test-dir "$build" --output-on-failure "$@"
