# shellcheck shell=bash
# Shared by the bench scripts: the checks of what a script needs before it starts, timing helpers,
# the game-like file set, its manifest and the nginx that serves it. Source it; it only defines
# functions. OUT below is the benchmark's scratch folder: the file set lives in OUT/served,
# nginx in OUT/nginx.

# bench_have_tools TOOL...: whether every TOOL is on the PATH (or, given as a path, there), for
# the parts a script leaves out without them. `command -v a b` alone succeeds when any one is.
bench_have_tools() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || return 1; done
}

# bench_need_tools TOOL...: ends the script (status 1) naming the first TOOL that is missing.
bench_need_tools() {
  local tool
  for tool in "$@"; do
    bench_have_tools "$tool" || { echo "missing tool: $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
}

# bench_need_built WHAT PATH HOW: ends the script (status 1) unless PATH is a built program,
# saying how to build it. A Windows program (.exe, run through wine) needs no execute bit.
bench_need_built() {
  local what=$1 path=$2 how=$3
  if [[ -f "$path" && ( -x "$path" || "$path" == *.exe ) ]]; then return 0; fi
  echo "build the $what first: $how (not found: $path)" >&2
  exit 1
}

# bench_need_target WHAT PATH TARGET: bench_need_built for a target of this project's CMake build.
bench_need_target() {
  bench_need_built "$1" "$2" "cmake --build <dir> --target $3"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
warm() { find "$@" -type f -print0 | xargs -0 cat > /dev/null; }
best() { if [[ -z "$1" ]]; then echo "$2"; else awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; fi; }

# bench_make_files OUT BIG_COUNT BIG_MIB SMALL_COUNT
# Random archives of BIG_MIB MiB under data/, and small files of 0.5 to 64 KiB spread over seven
# folders under ui/, as a game installation has them.
bench_make_files() {
  local out=$1 big_count=$2 big_mib=$3 small_count=$4 i
  for i in $(seq -w 1 "$big_count"); do
    mkdir -p "$out/served/data"
    head -c "$((big_mib * 1024 * 1024))" /dev/urandom > "$out/served/data/archive_$i.tre"
  done
  for i in $(seq -w 1 "$small_count"); do
    mkdir -p "$out/served/ui/sub$((10#$i % 7))"
    head -c "$((512 + (10#$i * 7919) % 65536))" /dev/urandom > "$out/served/ui/sub$((10#$i % 7))/item_$i.cfg"
  done
}

# bench_write_manifest OUT PORT
# OUT/served.md5 (md5sum's list, relative to OUT/served) and OUT/manifest.json: names with either
# separator, URLs on the local nginx.
bench_write_manifest() {
  local out=$1 port=$2
  (cd "$out/served" && find . -type f -printf '%P\n' | sort | xargs md5sum) > "$out/served.md5"
  python3 - "$out/served.md5" "$port" "$out/manifest.json" <<'PY'
import json, os, sys
md5_file, port, target = sys.argv[1], sys.argv[2], sys.argv[3]
base = os.path.dirname(md5_file) + "/served/"
entries = []
for n, line in enumerate(open(md5_file)):
    digest, path = line.rstrip("\n").split("  ", 1)
    name = path.replace("/", "\\") if n % 2 else path
    entries.append({"name": name, "url": f"http://127.0.0.1:{port}/{path}",
                    "md5": digest, "size": os.path.getsize(base + path)})
json.dump(entries, open(target, "w"))
PY
}

# bench_start_nginx OUT PORT [RATE] [ACCESS_LOG]
# nginx on 127.0.0.1:PORT serving OUT/served (sendfile); returns once it answers. RATE caps each
# transfer (nginx's limit_rate, e.g. 20m; empty for none). Without ACCESS_LOG there is no access
# log; with it, one line per request goes there: the URI, the status, the bytes sent (head
# included) and the bytes of the request (its line, head and body).
bench_start_nginx() {
  local out=$1 port=$2 rate=${3:-} access_log=${4:-} nginx_user="" log_lines="access_log off;" probe _
  mkdir -p "$out/nginx/tmp"
  [[ "$(id -u)" == 0 ]] && nginx_user="user root;"
  if [[ -n "$access_log" ]]; then
    log_lines="log_format bench '\$request_uri \$status \$bytes_sent \$request_length'; access_log $access_log bench;"
  fi
  cat > "$out/nginx/nginx.conf" <<CONF
$nginx_user
worker_processes 2;
pid $out/nginx/nginx.pid;
error_log $out/nginx/error.log warn;
events { worker_connections 256; }
http {
  $log_lines
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $out/nginx/tmp/body;
  proxy_temp_path $out/nginx/tmp/proxy;
  fastcgi_temp_path $out/nginx/tmp/fastcgi;
  uwsgi_temp_path $out/nginx/tmp/uwsgi;
  scgi_temp_path $out/nginx/tmp/scgi;
  default_type application/octet-stream;
  ${rate:+limit_rate $rate;}
  server {
    listen 127.0.0.1:$port;
    root $out/served;
  }
}
CONF
  /usr/sbin/nginx -c "$out/nginx/nginx.conf" -p "$out/nginx/"
  probe=$(head -1 "$out/served.md5" | cut -d' ' -f3-)
  for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/$probe" && break; sleep 0.1; done
}

# bench_stop_nginx OUT: ends the nginx that bench_start_nginx started, waiting up to 5 s.
bench_stop_nginx() {
  local pid_file=$1/nginx/nginx.pid _
  if [[ -f "$pid_file" ]]; then
    kill -QUIT "$(cat "$pid_file")" 2>/dev/null || true
    for _ in $(seq 50); do [[ -f "$pid_file" ]] || break; sleep 0.1; done
  fi
}
