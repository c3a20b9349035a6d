#!/usr/bin/env bash
# The updater's main job against a local demo update server: builds the Linux updater,
# publishes a small game on an HTTPS nginx on loopback (with its own demo certificate
# authority), then runs the updater twice on a demo game folder: the first run installs
# and repairs files, the second finds everything current. The feed is printed as it goes.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
cmake --preset linux -B build/linux >/dev/null
cmake --build build/linux -j "$(nproc)" --target FNH_Updater

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/tls" "$demo/srv/dat" "$demo/srv/client" "$demo/game/dat" "$demo/nginx"

# A certificate authority for this demo only, and a certificate for localhost.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=fnh-demo-ca \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  -keyout "$demo/tls/ca.key" -out "$demo/tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost \
  -keyout "$demo/tls/server.key" -out "$demo/tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$demo/tls/server.ext"
openssl x509 -req -days 2 -in "$demo/tls/server.csr" -CA "$demo/tls/ca.pem" -CAkey "$demo/tls/ca.key" \
  -CAcreateserial -extfile "$demo/tls/server.ext" -out "$demo/tls/server.pem" 2>/dev/null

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

port=18443
while (echo > /dev/tcp/127.0.0.1/$port) 2>/dev/null; do port=$((port + 1)); done
cat > "$demo/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $demo/nginx/nginx.pid;
error_log $demo/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $demo/nginx/body;
  proxy_temp_path $demo/nginx/proxy;
  fastcgi_temp_path $demo/nginx/fastcgi;
  uwsgi_temp_path $demo/nginx/uwsgi;
  scgi_temp_path $demo/nginx/scgi;
  default_type application/octet-stream;
  types { text/plain txt md5; }
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $demo/tls/server.pem;
    ssl_certificate_key $demo/tls/server.key;
    root $demo/srv;
  }
}
CONF
/usr/sbin/nginx -p "$demo/nginx" -c "$demo/nginx/nginx.conf" -e "$demo/nginx/error.log"
trap '/usr/sbin/nginx -p "$demo/nginx" -c "$demo/nginx/nginx.conf" -e "$demo/nginx/error.log" -s stop 2>/dev/null || true' EXIT

export FNH_UPDATE_HOSTS="localhost:$port"
export SSL_CERT_FILE="$demo/tls/ca.pem"
echo "== Update server: https://localhost:$port (demo certificate authority)"
echo "== First run"
build/linux/FNH_Updater --console --gamedir "$demo/game"
echo
echo "== Second run"
build/linux/FNH_Updater --console --gamedir "$demo/game"
echo
echo "Game folder: $demo/game   session log: $demo/game/FNH_Updater.log"
