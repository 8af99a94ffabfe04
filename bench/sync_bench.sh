#!/usr/bin/env bash
# Benchmarks the download run against peers, side by side, on the same files served by nginx.
#
#   bench/sync_bench.sh                    full size: 12 x 128 MiB + 300 small files, 2 GiB scan
#   BENCH_QUICK=1 bench/sync_bench.sh      small size for a quick run
#
# Settings (environment): BENCH_BIG_COUNT, BENCH_BIG_MIB, BENCH_SMALL_COUNT, BENCH_HUGE_MIB,
# BENCH_SCAN_RUNS, BENCH_PORT, SYNC_DRIVER (path of the built bench/sync_driver). Everything generated lives in
# bench/out/ and is deleted at the end. Page caches are warmed the same way for every side.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
driver="${SYNC_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/sync_driver}"
source "$here/common.sh"

if [[ "${BENCH_QUICK:-0}" == 1 ]]; then
  big_count="${BENCH_BIG_COUNT:-12}"; big_mib="${BENCH_BIG_MIB:-16}"
  small_count="${BENCH_SMALL_COUNT:-100}"; huge_mib="${BENCH_HUGE_MIB:-256}"
else
  big_count="${BENCH_BIG_COUNT:-12}"; big_mib="${BENCH_BIG_MIB:-128}"
  small_count="${BENCH_SMALL_COUNT:-300}"; huge_mib="${BENCH_HUGE_MIB:-2048}"
fi
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl aria2c md5sum python3 /usr/bin/time
bench_need_target driver "$driver" sync_driver

cleanup() {
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/served" "$out/nginx/tmp" "$out/logs"

echo "== generating $big_count x $big_mib MiB + $small_count small files"
bench_make_files "$out" "$big_count" "$big_mib" "$small_count"
mkdir -p "$out/huge"
head -c "$((huge_mib * 1024 * 1024))" /dev/urandom > "$out/huge/huge.tre"

bench_write_manifest "$out" "$port"
huge_md5="$(md5sum "$out/huge/huge.tre" | cut -d' ' -f1)"
printf '[{"name":"huge.tre","url":"http://127.0.0.1:%s/none","md5":"%s","size":%s}]' \
  "$port" "$huge_md5" "$(stat -c %s "$out/huge/huge.tre")" > "$out/huge.json"

echo "== starting nginx on 127.0.0.1:$port"
bench_start_nginx "$out" "$port"

total_mib=$(du -sm "$out/served" | cut -f1)
echo "   served: ${total_mib} MiB in $(wc -l < "$out/served.md5") files"

# --- fresh install ---------------------------------------------------------------------------
warm "$out/served"
sync
echo "== fresh install: engine"
start=$(now)
"$driver" "$out/install-engine" "$out/manifest.json" > "$out/logs/engine-install.out" 2> "$out/logs/engine-install.err"
engine_install=$(elapsed "$start" "$(now)")
tail -1 "$out/logs/engine-install.err"

sync
echo "== fresh install: curl -P5 then md5sum on two cores"
start=$(now)
(cd "$out" && awk -v p="$port" '{ print "install-curl/" $2; print "http://127.0.0.1:" p "/" $2 }' served.md5 |
  xargs -d '\n' -n2 -P5 sh -c 'curl -sf --create-dirs -o "$0" "$1"')
(cd "$out/install-curl" && split -n r/2 ../served.md5 ../md5part. &&
  { md5sum -c --quiet ../md5part.aa & md5sum -c --quiet ../md5part.ab & wait; })
curl_install=$(elapsed "$start" "$(now)")
rm -rf "$out/install-curl"

sync
echo "== fresh install: curl -P5 alone (download, no verification)"
start=$(now)
(cd "$out" && awk -v p="$port" '{ print "install-curl/" $2; print "http://127.0.0.1:" p "/" $2 }' served.md5 |
  xargs -d '\n' -n2 -P5 sh -c 'curl -sf --create-dirs -o "$0" "$1"')
curl_download=$(elapsed "$start" "$(now)")
rm -rf "$out/install-curl"

sync
echo "== fresh install: aria2c -j5 with per-file md5"
awk -v p="$port" -v d="$out/install-aria2" '{
  n = split($2, parts, "/"); dir = d; for (i = 1; i < n; i++) dir = dir "/" parts[i]
  print "http://127.0.0.1:" p "/" $2; print "  dir=" dir; print "  out=" parts[n]
  print "  checksum=md5=" $1 }' "$out/served.md5" > "$out/aria2.input"
start=$(now)
aria2c -j5 -x1 --input-file="$out/aria2.input" --file-allocation=none --allow-overwrite=true \
  --auto-file-renaming=false --console-log-level=warn --summary-interval=0 \
  --download-result=hide --quiet=true
aria2_install=$(elapsed "$start" "$(now)")
rm -rf "$out/install-aria2"

# --- full scan of an intact installation ------------------------------------------------------
# Best of BENCH_SCAN_RUNS (default 3) for each side, alternating, the cache warmed before each.
scan_runs="${BENCH_SCAN_RUNS:-3}"
engine_scan=""; md5sum_scan=""; engine_cpu=""; md5sum_cpu=""
sync
for run in $(seq "$scan_runs"); do
  warm "$out/install-engine"
  echo "== full scan $run: engine"
  start=$(now)
  /usr/bin/time -f "%U %S" -o "$out/logs/engine-scan.cpu" \
    "$driver" "$out/install-engine" "$out/manifest.json" > "$out/logs/engine-scan.out" 2> "$out/logs/engine-scan.err"
  engine_scan=$(best "$engine_scan" "$(elapsed "$start" "$(now)")")
  engine_cpu=$(best "$engine_cpu" "$(awk '{ print $1 + $2 }' "$out/logs/engine-scan.cpu")")
  grep -q "All files are already valid!" "$out/logs/engine-scan.out" || { echo "scan found damage" >&2; exit 1; }

  warm "$out/install-engine"
  echo "== full scan $run: md5sum on two cores"
  start=$(now)
  /usr/bin/time -f "%U %S" -o "$out/logs/md5sum-scan.cpu" sh -c \
    'cd "$1" && { md5sum -c --quiet ../md5part.aa & md5sum -c --quiet ../md5part.ab & wait; }' \
    sh "$out/install-engine"
  md5sum_scan=$(best "$md5sum_scan" "$(elapsed "$start" "$(now)")")
  md5sum_cpu=$(best "$md5sum_cpu" "$(awk '{ print $1 + $2 }' "$out/logs/md5sum-scan.cpu")")
done
tail -1 "$out/logs/engine-scan.err"

# --- peak memory while verifying one large file -----------------------------------------------
rm -rf "$out/install-engine"
warm "$out/huge"
echo "== peak memory: engine verifying ${huge_mib} MiB"
/usr/bin/time -v "$driver" "$out/huge" "$out/huge.json" > "$out/logs/huge.out" 2> "$out/logs/huge.err"
grep -q "All files are already valid!" "$out/logs/huge.out" || { echo "huge file not valid" >&2; exit 1; }
peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/logs/huge.err")
grep '^driver:' "$out/logs/huge.err"

echo
echo "== results (${total_mib} MiB, $(nproc) cores)"
printf '%-44s %8s s\n' "fresh install, engine" "$engine_install"
printf '%-44s %8s s   engine/peer %s (target <= 0.35)\n' "fresh install, curl -P5 + md5sum x2" "$curl_install" "$(ratio "$engine_install" "$curl_install")"
printf '%-44s %8s s   engine/peer %s (target <= 1.10)\n' "fresh install, curl -P5 download alone" "$curl_download" "$(ratio "$engine_install" "$curl_download")"
printf '%-44s %8s s   engine/peer %s (target <= 0.50)\n' "fresh install, aria2c -j5 --checksum" "$aria2_install" "$(ratio "$engine_install" "$aria2_install")"
printf '%-44s %8s s\n' "full scan, engine (best of $scan_runs)" "$engine_scan"
printf '%-44s %8s s   engine/peer %s (target <= 0.40)\n' "full scan, md5sum x2 (best of $scan_runs)" "$md5sum_scan" "$(ratio "$engine_scan" "$md5sum_scan")"
gib=$(awk -v m="$total_mib" 'BEGIN { print m / 1024 }')
printf '%-44s %8s s   (md5sum x2: %s s)\n' "full scan, CPU seconds per GiB verified" \
  "$(awk -v c="$engine_cpu" -v g="$gib" 'BEGIN { printf "%.2f", c / g }')" \
  "$(awk -v c="$md5sum_cpu" -v g="$gib" 'BEGIN { printf "%.2f", c / g }')"
printf '%-44s %8s MiB (target < 64)\n' "peak resident memory, ${huge_mib} MiB verify" "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
