#!/usr/bin/env bash
# The video proxy serving a 512 MiB cached video to 1 and to 16 clients, beside nginx serving the
# same file from disk with the same ranges. Installs nginx from Debian when missing (its service
# is not started); nginx runs with a throwaway configuration bound to 127.0.0.1 only.
# Prints one "ratio <name> <nginx time / proxy time>" line per client count.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/install-deps.sh"
if ! command -v nginx >/dev/null 2>&1 && [[ ! -x /usr/sbin/nginx ]]; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  # Keep the package's own service (which would listen on every interface) from starting.
  made_policy=0
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    made_policy=1
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx
  [[ $made_policy -eq 1 ]] && $SUDO rm -f /usr/sbin/policy-rc.d
fi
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

mkdir -p "$work/www" "$work/tmp"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$work/www/video.mkv"
chmod 644 "$work/www/video.mkv"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 4;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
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
QT_LOGGING_RULES="nas.vistrel.info=false" "$build/bench/vistrel/bench_vistrel" "$work/www/video.mkv" \
  "http://127.0.0.1:$port/video.mkv" "${ROUNDS:-3}"
