# What the whole-run benchmarks share: a scratch folder with a test authority and a localhost
# certificate, release trees made by bench_trees.py, nginx settings tuned for throughput, and
# the timing arithmetic (the best of REPEAT runs). Sourced by a POSIX sh script after it has
# set WORK and REPEAT; every server it starts listens on 127.0.0.1 only.

# bench_setup: an empty WORK holding tls/ (ca.pem trusted through SSL_CERT_FILE, leaf.pem
# for localhost) and nginx/; the current folder becomes WORK.
bench_setup() {
  rm -rf "$WORK"
  mkdir -p "$WORK/tls" "$WORK/nginx/logs" "$WORK/nginx/tmp"
  cd "$WORK"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tls/ca.key -out tls/ca.pem -days 2 -subj /CN=fnh-bench-ca \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout tls/leaf.key -out tls/leaf.csr -subj /CN=localhost 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > tls/leaf.ext
  openssl x509 -req -in tls/leaf.csr -CA tls/ca.pem -CAkey tls/ca.key -CAcreateserial -out tls/leaf.pem -days 2 \
    -extfile tls/leaf.ext 2>/dev/null
  export SSL_CERT_FILE="$WORK/tls/ca.pem"
  unset SSL_CERT_DIR || true
}

# bench_nginx_conf SERVERS: nginx.conf for WORK with SERVERS (server blocks, and whatever
# else belongs in http) after the settings every benchmark server shares.
bench_nginx_conf() {
  cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 60s;
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/tmp/body;
  proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx/tmp/uwsgi;
  scgi_temp_path $WORK/nginx/tmp/scgi;
  ssl_certificate $WORK/tls/leaf.pem;
  ssl_certificate_key $WORK/tls/leaf.key;
$1
}
CONF
}
bench_nginx_start() { nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf"; }
bench_nginx_stop() { kill "$(cat "$WORK/nginx/nginx.pid")" 2>/dev/null || true; }

now() { date +%s.%N; }

# best PREPARE COMMAND...: runs COMMAND $REPEAT times, each after PREPARE (a function; `nothing`
# for none), and prints the best wall-clock time in seconds. A run that fails is said on
# standard error and still timed.
best() {
  prepare=$1; shift
  fastest=""
  i=0
  while [ $i -lt "$REPEAT" ]; do
    $prepare
    t0=$(now); "$@" > /dev/null || echo "a run did not end up to date: $*" >&2; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$fastest" ] || [ "$(echo "$t < $fastest" | bc -l)" = 1 ]; then fastest=$t; fi
    i=$((i + 1))
  done
  printf '%.3f' "$fastest"
}
larger() { if [ "$(echo "$1 > $2" | bc -l)" = 1 ]; then echo "$1"; else echo "$2"; fi; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
nothing() { :; }
