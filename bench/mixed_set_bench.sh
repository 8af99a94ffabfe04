#!/usr/bin/env bash
# A fresh install of a mixed file set (one large archive, ten medium ones, many small files)
# served by nginx: the download driver beside aria2c -j5 checking each file's MD5, alternating,
# best of BENCH_RUNS each. With one transfer that lasts much longer than the others, a download
# that waits for its slowest file before starting more shows it here.
#
#   bench/mixed_set_bench.sh                  1 GiB + 10 x 50 MiB + 300 small files
#   BENCH_QUICK=1 bench/mixed_set_bench.sh    256 MiB + 10 x 12 MiB + 100 small files
#
# Settings (environment): BENCH_LARGE_MIB, BENCH_MEDIUM_COUNT, BENCH_MEDIUM_MIB,
# BENCH_SMALL_COUNT, BENCH_RUNS (default 2), BENCH_RATE (nginx's cap per transfer, e.g. 20m;
# default none), BENCH_PORT, SYNC_DRIVER (path of the built bench/sync_driver). Everything
# generated lives in bench/out/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
driver="${SYNC_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/sync_driver}"
source "$here/common.sh"

if [[ "${BENCH_QUICK:-0}" == 1 ]]; then
  large_mib="${BENCH_LARGE_MIB:-256}"; medium_count="${BENCH_MEDIUM_COUNT:-10}"
  medium_mib="${BENCH_MEDIUM_MIB:-12}"; small_count="${BENCH_SMALL_COUNT:-100}"
else
  large_mib="${BENCH_LARGE_MIB:-1024}"; medium_count="${BENCH_MEDIUM_COUNT:-10}"
  medium_mib="${BENCH_MEDIUM_MIB:-50}"; small_count="${BENCH_SMALL_COUNT:-300}"
fi
runs="${BENCH_RUNS:-2}"
rate="${BENCH_RATE:-}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl aria2c md5sum python3
bench_need_target driver "$driver" sync_driver

cleanup() {
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/served" "$out/logs"

echo "== generating 1 x $large_mib MiB + $medium_count x $medium_mib MiB + $small_count small files"
bench_make_files "$out" "$medium_count" "$medium_mib" "$small_count"
# Named to sort among the medium archives' check batch, as a game's base archive does.
head -c "$((large_mib * 1024 * 1024))" /dev/urandom > "$out/served/data/base.tre"
bench_write_manifest "$out" "$port"

echo "== starting nginx on 127.0.0.1:$port${rate:+, $rate per transfer}"
bench_start_nginx "$out" "$port" "$rate"
total_mib=$(du -sm "$out/served" | cut -f1)
echo "   served: ${total_mib} MiB in $(wc -l < "$out/served.md5") files"

awk -v p="$port" -v d="$out/install-aria2" '{
  n = split($2, parts, "/"); dir = d; for (i = 1; i < n; i++) dir = dir "/" parts[i]
  print "http://127.0.0.1:" p "/" $2; print "  dir=" dir; print "  out=" parts[n]
  print "  checksum=md5=" $1 }' "$out/served.md5" > "$out/aria2.input"

# check_install DIR SIDE: every file of the set is in DIR with its MD5 (outside the timing).
check_install() {
  (cd "$1" && md5sum -c --quiet "$out/served.md5" > /dev/null 2>&1) || { echo "$2: files differ" >&2; exit 1; }
}

engine=""; aria2=""
for run in $(seq "$runs"); do
  warm "$out/served"
  sync
  echo "== run $run: engine"
  start=$(now)
  "$driver" "$out/install-engine" "$out/manifest.json" > "$out/logs/engine.out" 2> "$out/logs/engine.err"
  engine=$(best "$engine" "$(elapsed "$start" "$(now)")")
  tail -1 "$out/logs/engine.out"
  check_install "$out/install-engine" engine
  rm -rf "$out/install-engine"

  warm "$out/served"
  sync
  echo "== run $run: aria2c -j5 with per-file md5"
  start=$(now)
  aria2c -j5 -x1 --input-file="$out/aria2.input" --file-allocation=none --allow-overwrite=true \
    --auto-file-renaming=false --console-log-level=warn --summary-interval=0 \
    --download-result=hide --quiet=true
  aria2=$(best "$aria2" "$(elapsed "$start" "$(now)")")
  check_install "$out/install-aria2" aria2c
  rm -rf "$out/install-aria2"
done

echo
echo "== results (${total_mib} MiB, $(nproc) cores, best of $runs${rate:+, $rate per transfer})"
printf '%-44s %8s s\n' "mixed set, engine" "$engine"
printf '%-44s %8s s   engine/peer %s\n' "mixed set, aria2c -j5 --checksum" "$aria2" "$(ratio "$engine" "$aria2")"
