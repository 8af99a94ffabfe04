#!/usr/bin/env bash
# A local game file server for trying the launcher: nginx on loopback serving a few demo game
# files and their manifest at /tre/required-files.json, written by drovanta-manifest as an admin
# would write it (the tool is built in build/, or $DROVANTA_BUILD_DIR, when it is not there yet).
#   demo-server.sh start DIR PORT   prints nothing on success; the server runs in the background
#   demo-server.sh stop DIR
set -euo pipefail
project=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_BUILD_DIR:-$project/build}

command=${1:?usage: demo-server.sh start DIR PORT | stop DIR}
dir=$(mkdir -p "${2:?directory}" && cd "$2" && pwd)
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [[ $command == stop ]]; then
  [[ -f "$dir/nginx.pid" ]] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  exit 0
fi

port=${3:?port}
root="$dir/www"
mkdir -p "$root/tre" "$root/files/data/maps" "$dir/logs" "$dir/tmp"

# The demo game: stand-ins for the Windows client and setup tool (they start with "MZ", so the
# launcher hands them to Wine, as it would the real ones), and some data files.
if [[ ! -f "$root/files/Tovrek.exe" ]]; then
  printf 'MZ demo stand-in for the Tovrek client\n' >"$root/files/Tovrek.exe"
  printf 'MZ demo stand-in for the Tovrek setup tool\n' >"$root/files/Tovrek_Setup.exe"
  head -c $((24 * 1024 * 1024)) /dev/urandom >"$root/files/data/textures.tre"
  head -c $((8 * 1024 * 1024)) /dev/urandom >"$root/files/data/sounds.tre"
  for map in 1 2 3 4 5 6; do head -c $((512 * 1024)) /dev/urandom >"$root/files/data/maps/zone$map.map"; done
  printf 'language=en\n' >"$root/files/tovrek.cfg"
fi

# The manifest, the admin's way.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$project" -B "$build" "${generator[@]}" >/dev/null
fi
cmake --build "$build" --target drovanta-manifest >/dev/null
"$build/drovanta-manifest" build "$root/files" --base-url "http://127.0.0.1:$port/files" \
  --output "$root/tre/required-files.json" 2>"$dir/logs/manifest.log" || {
  cat "$dir/logs/manifest.log" >&2
  exit 1
}

cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $root;
  }
}
CONF
"$nginx_bin" -e "$dir/logs/error.log" -p "$dir" -c "$dir/nginx.conf" 2>/dev/null ||
  "$nginx_bin" -p "$dir" -c "$dir/nginx.conf"
