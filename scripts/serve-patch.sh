#!/usr/bin/env bash
# Serves a patch folder (kwpack patch's OUT_DIR) on 127.0.0.1 with nginx, in
# the foreground, until Ctrl-C:
#
#   scripts/serve-patch.sh PATCH_DIR [PORT]      # PORT defaults to 8080
#
# nginx runs as the calling user from a private prefix under a temporary
# folder (its configuration, logs and pid file), reachable from this machine
# only. Range requests, which resumed downloads rely on, are nginx's own.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PATCH_DIR [PORT]" >&2; exit 2; }
root=$(cd "$1" && pwd)
port=${2:-8080}
[ -f "$root/patch_list.json" ] || { echo "$root has no patch_list.json (make it with kwpack patch)" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "nginx is missing: apt-get install nginx-light" >&2; exit 1; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
mkdir -p "$prefix/logs"
cat >"$prefix/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $prefix/nginx.pid;
error_log stderr warn;
events { worker_connections 64; }
http {
  access_log /dev/stdout;
  client_body_temp_path $prefix/body;
  proxy_temp_path $prefix/proxy;
  fastcgi_temp_path $prefix/fastcgi;
  uwsgi_temp_path $prefix/uwsgi;
  scgi_temp_path $prefix/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $root;
    location / { try_files \$uri =404; }
  }
}
CONF
echo "serving $root at http://127.0.0.1:$port/ (Ctrl-C stops)"
"$nginx" -p "$prefix" -c "$prefix/nginx.conf" -e stderr
