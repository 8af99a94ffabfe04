#!/usr/bin/env bash
# Continuing a download across connection resets: one large file from bench/range_server.py,
# which resets every connection once it has sent 100 MiB on it and honours Range and If-Range
# with a strong ETag. The driver (default retries) downloads it from the resetting server, from
# the same server without resets and from nginx, side by side; the server counts the bytes it
# sends.
#
#   bench/resume_bench.sh                        a 1 GiB file
#   BENCH_RESUME_MIB=256 bench/resume_bench.sh   smaller, for a quick run
#
# Settings (environment): BENCH_RESUME_MIB (file size; default 1024), BENCH_RESET_MIB (bytes per
# connection before the reset; default 100), BENCH_RUNS (best of, each side; default 2),
# BENCH_OLD_RUNS (runs of the driver without retries;
# default 2), BENCH_PORT, SYNC_DRIVER (the built bench/sync_driver), SYNC_DRIVER_NO_RETRIES (a
# sync_driver built with -DDROVANTA_TRANSFER_RETRIES=0; default the one in <build dir>-no-retries,
# skipped when missing). Everything generated lives in bench/out/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
build="${DROVANTA_BUILD_DIR:-$root/build}"
driver="${SYNC_DRIVER:-$build/bench/sync_driver}"
old_driver="${SYNC_DRIVER_NO_RETRIES:-${build%/}-no-retries/bench/sync_driver}"
source "$here/common.sh"

file_mib="${BENCH_RESUME_MIB:-1024}"
reset_mib="${BENCH_RESET_MIB:-100}"
runs="${BENCH_RUNS:-2}"
old_runs="${BENCH_OLD_RUNS:-2}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"
server_port=$((port + 1))
file_bytes=$((file_mib * 1024 * 1024))

bench_need_tools /usr/sbin/nginx curl md5sum python3
bench_need_target driver "$driver" sync_driver

server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; fi
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/served" "$out/logs"

echo "== generating a ${file_mib} MiB file"
head -c "$file_bytes" /dev/urandom > "$out/served/big.tre"
(cd "$out/served" && md5sum big.tre) > "$out/served.md5"
md5="$(cut -d' ' -f1 "$out/served.md5")"
manifest() { # manifest NAME URL
  printf '[{"name":"big.tre","url":"%s","md5":"%s","size":%s}]' "$2" "$md5" "$file_bytes" > "$out/$1.json"
}
manifest nginx "http://127.0.0.1:$port/big.tre"
manifest plain "http://127.0.0.1:$server_port/plain/big.tre"
manifest reset "http://127.0.0.1:$server_port/reset/big.tre"

echo "== starting nginx on 127.0.0.1:$port and range_server.py on 127.0.0.1:$server_port (reset every ${reset_mib} MiB)"
bench_start_nginx "$out" "$port"
python3 "$here/range_server.py" "$out/served" "$server_port" "$((reset_mib * 1024 * 1024))" > "$out/logs/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$server_port/stats" && break; sleep 0.1; done

# "bytes resets connections 206-answers" sent by range_server.py so far.
server_counts() {
  curl -sf "http://127.0.0.1:$server_port/stats" |
    python3 -c 'import json, sys; s = json.load(sys.stdin); print(s["body_bytes"] + s["head_bytes"], s["resets"], s["connections"], s["partial"])'
}
# run_side NAME DRIVER: BENCH_RUNS fresh downloads; leaves "best-seconds exit-status md5-ok" of
# them in OUT/NAME.result, the server's counts for the best in OUT/NAME.counts and its log in
# OUT/logs/NAME.err.
run_side() {
  local name=$1 bin=$2 run before after start seconds status md5_ok best=""
  for run in $(seq "$runs"); do
    rm -rf "$out/install" "$out/appdata"
    mkdir -p "$out/appdata"
    warm "$out/served"
    sync
    before=$(server_counts)
    status=0
    md5_ok=no
    start=$(now)
    SYNC_DRIVER_APP_DATA="$out/appdata" "$bin" "$out/install" "$out/$name.json" \
      > "$out/logs/run.out" 2> "$out/logs/run.err" || status=$?
    seconds=$(elapsed "$start" "$(now)")
    after=$(server_counts)
    [[ -f "$out/install/big.tre" ]] && (cd "$out/install" && md5sum -c --quiet "$out/served.md5" > /dev/null 2>&1) && md5_ok=yes
    printf '   run %s: %6s s, exit %s, MD5 %s' "$run" "$seconds" "$status" "$md5_ok"
    paste -d' ' <(tr ' ' '\n' <<< "$after") <(tr ' ' '\n' <<< "$before") |
      awk '{ printf "%s ", $1 - $2 } END { print "" }' > "$out/logs/run.counts"
    local wire resets connections partials
    read -r wire resets connections partials < "$out/logs/run.counts"
    [[ "$name" == nginx ]] ||
      printf ', range_server.py sent %s bytes in %s connections, %s resets, %s answers 206' \
        "$wire" "$connections" "$resets" "$partials"
    echo
    if [[ -z "$best" || "$status" != 0 || "$md5_ok" != yes ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
      echo "$seconds $status $md5_ok" > "$out/$name.result"
      mv "$out/logs/run.counts" "$out/$name.counts"
      mv "$out/logs/run.err" "$out/logs/$name.err"
    fi
    [[ "$status" == 0 && "$md5_ok" == yes ]] || break
  done
  tail -1 "$out/logs/$name.err"
}

echo "== nginx (reference)"
run_side nginx "$driver"
echo "== range_server.py without resets"
run_side plain "$driver"
echo "== range_server.py resetting every ${reset_mib} MiB"
run_side reset "$driver"
# The waits the retry policy announced before each new attempt, in seconds.
retry_wait=$(grep -o 'trying again in [0-9.]*s' "$out/logs/reset.err" | awk '{ s += substr($4, 1, length($4) - 1) } END { printf "%.2f", s }')

old_lines=()
if [[ -x "$old_driver" ]]; then
  echo "== without retries ($old_driver), resetting server, $old_runs runs"
  for run in $(seq "$old_runs"); do
    # Each run goes on from the install folder the last one left, as a player starting again would.
    if [[ "$run" == 1 ]]; then rm -rf "$out/old-install" "$out/old-appdata"; mkdir -p "$out/old-appdata"; fi
    before=$(server_counts)
    start=$(now)
    status=0
    SYNC_DRIVER_APP_DATA="$out/old-appdata" "$old_driver" "$out/old-install" "$out/reset.json" \
      > "$out/logs/old-$run.out" 2> "$out/logs/old-$run.err" || status=$?
    seconds=$(elapsed "$start" "$(now)")
    after=$(server_counts)
    wire=$(( $(cut -d' ' -f1 <<< "$after") - $(cut -d' ' -f1 <<< "$before") ))
    on_disk=$(stat -c %s "$out/old-install/big.tre" 2>/dev/null || echo 0)
    line=$(printf 'run %s: exit %s after %s s, %s MiB on the wire, %s MiB on disk' "$run" "$status" "$seconds" \
      "$(awk -v b="$wire" 'BEGIN { printf "%.1f", b / 1048576 }')" \
      "$(awk -v b="$on_disk" 'BEGIN { printf "%.1f", b / 1048576 }')")
    echo "   $line; $(grep -m1 -v '^driver:' "$out/logs/old-$run.err" || true)"
    old_lines+=("$line")
  done
else
  echo "== without retries: skipped, no $old_driver"
  echo "   make it with: cmake -S $root -B ${build%/}-no-retries -DDROVANTA_TRANSFER_RETRIES=0 && cmake --build ${build%/}-no-retries --target sync_driver"
fi

read -r nginx_s _ nginx_md5 < "$out/nginx.result"
read -r plain_s _ plain_md5 < "$out/plain.result"
read -r reset_s reset_status reset_md5 < "$out/reset.result"
read -r reset_wire resets reset_connections reset_partials < "$out/reset.counts"
read -r plain_wire _ _ _ < "$out/plain.counts"

echo
echo "== results (${file_mib} MiB file, reset every ${reset_mib} MiB per connection, $(nproc) cores)"
printf '%-46s %8s s   MD5 %s (best of %s)\n' "nginx" "$nginx_s" "$nginx_md5" "$runs"
printf '%-46s %8s s   MD5 %s, %s bytes on the wire (%s x file)\n' "range_server.py, no resets" "$plain_s" "$plain_md5" \
  "$plain_wire" "$(awk -v w="$plain_wire" -v f="$file_bytes" 'BEGIN { printf "%.4f", w / f }')"
printf '%-46s %8s s   MD5 %s, exit %s, %s resets, %s connections, %s answers 206\n' "range_server.py, resets" "$reset_s" \
  "$reset_md5" "$reset_status" "$resets" "$reset_connections" "$reset_partials"
printf '%-46s %8s     (%s MiB; target <= 1.02 x file size)\n' "bytes on the wire / file size, with resets" \
  "$(awk -v w="$reset_wire" -v f="$file_bytes" 'BEGIN { printf "%.4f", w / f }')" \
  "$(awk -v w="$reset_wire" 'BEGIN { printf "%.1f", w / 1048576 }')"
printf '%-46s %8s s   (resets vs no resets: %s x the time; vs nginx: %s x)\n' "time lost per reset" \
  "$(awk -v a="$reset_s" -v b="$plain_s" -v n="$resets" 'BEGIN { printf "%.2f", n ? (a - b) / n : 0 }')" \
  "$(ratio "$reset_s" "$plain_s")" "$(ratio "$reset_s" "$nginx_s")"
printf '%-46s %8s s   (time lost beyond it: %s s per reset; writeback to disk goes on during the waits)\n' "  the retry policy's wait per reset" \
  "$(awk -v w="$retry_wait" -v n="$resets" 'BEGIN { printf "%.2f", n ? w / n : 0 }')" \
  "$(awk -v a="$reset_s" -v b="$plain_s" -v w="$retry_wait" -v n="$resets" 'BEGIN { printf "%.2f", n ? (a - b - w) / n : 0 }')"
for line in "${old_lines[@]}"; do printf '%-46s %s\n' "without retries (never completes)" "$line"; done
