#!/usr/bin/env bash
# The video proxy beside nginx on a 512 MiB video. Peer: nginx, the server a user would put in
# front of a file to serve or cache it (worker_processes auto, bound to 127.0.0.1 only, a throwaway
# configuration): it serves the file from disk as the peer of the cached cases and as the origin of
# the cold ones, and a second nginx server caches it (proxy_cache, 1 MiB slices) as the peer of the
# proxy's cold, write-through cases. Sides alternate and bytes are checked by the benchmark.
# Prints one "ratio <name> <nginx time / proxy time>" line per case; ROUNDS (default 3) per case,
# CASES (e.g. seek64k_8clients,cold_1client) to run only those.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh" --bench
# BENCH_SMOKE=1: one round on 8 MiB, to see that it builds, runs and checks its bytes.
if [[ "${BENCH_SMOKE:-}" == 1 ]]; then export SIZE_MIB=8 ROUNDS=1; fi
"$root/scripts/build.sh" --target bench_vistrel
build=${BUILD_DIR:-$root/build}

work=$(mktemp -d /tmp/bench-vistrel.XXXXXX)
chmod 755 "$work"
nginx_pid=""
cleanup() {
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/tmp" "$work/cache"
head -c $((${SIZE_MIB:-512} * 1024 * 1024)) /dev/urandom > "$work/www/video.mkv"
chmod 644 "$work/www/video.mkv"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
cport=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  proxy_cache_path $work/cache levels=1:2 keys_zone=bench:16m max_size=64g inactive=1d use_temp_path=off;
  upstream origin {
    server 127.0.0.1:$port;
    keepalive 64;
  }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
  server {
    listen 127.0.0.1:$cport;
    location / {
      slice 1m;
      proxy_cache bench;
      proxy_cache_key \$uri\$is_args\$args\$slice_range;
      proxy_set_header Range \$slice_range;
      proxy_cache_valid 200 206 1d;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_pass http://origin;
    }
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/video.mkv" && break
  sleep 0.1
done
source "$root/scripts/test-env.sh"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores" >&2
QT_LOGGING_RULES="nas.vistrel.info=false" "$build/bench/vistrel/bench_vistrel" "$work/www/video.mkv" \
  "http://127.0.0.1:$port/video.mkv" "http://127.0.0.1:$cport/video.mkv" "http://127.0.0.1:$port/video.mkv" \
  "${ROUNDS:-3}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
