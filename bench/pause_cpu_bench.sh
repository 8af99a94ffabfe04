#!/usr/bin/env bash
# Processor time of a paused download: the driver downloads five files from nginx (each transfer
# capped by nginx, so the download is still running when the pause comes), pauses after
# BENCH_PAUSE_AFTER seconds for BENCH_PAUSE_SECONDS through its DownloadControl, then resumes.
# The driver reports its own processor time (getrusage) over the pause, as a whole and after its
# first second (when the transfers have wound down); beside it, an idle `sleep` of the same length,
# measured the same way (wait4). Then checks that the download completed and every file is whole.
#
#   bench/pause_cpu_bench.sh
#
# Settings (environment): BENCH_PAUSE_AFTER (default 2), BENCH_PAUSE_SECONDS (default 10),
# BENCH_FILE_MIB (each of the 5 files; default 100), BENCH_RATE (nginx's cap per transfer;
# default 20m), BENCH_PORT, SYNC_DRIVER (the built bench/sync_driver). Everything generated lives
# in bench/out/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
driver="${SYNC_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/sync_driver}"
source "$here/common.sh"

pause_after="${BENCH_PAUSE_AFTER:-2}"
pause_seconds="${BENCH_PAUSE_SECONDS:-10}"
file_mib="${BENCH_FILE_MIB:-100}"
rate="${BENCH_RATE:-20m}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl md5sum python3 sleep /usr/bin/time
bench_need_target driver "$driver" sync_driver

cleanup() {
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/served" "$out/logs" "$out/appdata"

echo "== generating 5 x $file_mib MiB"
bench_make_files "$out" 5 "$file_mib" 0
bench_write_manifest "$out" "$port"
echo "== starting nginx on 127.0.0.1:$port, $rate per transfer"
bench_start_nginx "$out" "$port" "$rate"

echo "== driver: pause after $pause_after s for $pause_seconds s"
sync
start=$(now)
status=0
SYNC_DRIVER_APP_DATA="$out/appdata" SYNC_DRIVER_PAUSE_AFTER_SECONDS="$pause_after" \
  SYNC_DRIVER_PAUSE_SECONDS="$pause_seconds" /usr/bin/time -f "%e %U %S" -o "$out/logs/driver.time" \
  "$driver" "$out/install" "$out/manifest.json" > "$out/logs/driver.out" 2> "$out/logs/driver.err" || status=$?
total=$(elapsed "$start" "$(now)")
grep '^driver:' "$out/logs/driver.err"
pause_line=$(grep '^driver: paused' "$out/logs/driver.err" || true)
[[ -n "$pause_line" ]] || { echo "the driver did not pause" >&2; exit 1; }
md5_ok=no
(cd "$out/install" && md5sum -c --quiet "$out/served.md5" > /dev/null 2>&1) && md5_ok=yes
resumed=$(grep -c '^Resuming ' "$out/logs/driver.out" || true)

echo "== idle sleep $pause_seconds"
# user+system seconds and voluntary switches of a child, from wait4, to the microsecond.
idle=$(python3 - "$pause_seconds" <<'PY'
import os, sys
pid = os.spawnvp(os.P_NOWAIT, "sleep", ["sleep", sys.argv[1]])
_, _, usage = os.wait4(pid, 0)
print(f"{(usage.ru_utime + usage.ru_stime) * 1000:.3f} {usage.ru_nvcsw}")
PY
)
read -r idle_ms idle_switches <<< "$idle"

# "driver: paused after As for Bs; cpu_during_pause_ms=C; after its first second: Ds, cpu_ms=E voluntary_switches=F"
read -r paused_s pause_ms settled_s settled_ms settled_switches < <(sed -E \
  's/.*for ([0-9.]+)s; cpu_during_pause_ms=([0-9.]+); after its first second: ([0-9.]+)s, cpu_ms=([0-9.]+) voluntary_switches=([0-9]+).*/\1 \2 \3 \4 \5/' <<< "$pause_line")
read -r _ user_s system_s < "$out/logs/driver.time"

echo
echo "== results (5 x $file_mib MiB at $rate per transfer, pause after $pause_after s, $(nproc) cores)"
printf '%-44s %9s ms over %s s (%s ms per second)\n' "driver CPU, whole pause" "$pause_ms" "$paused_s" \
  "$(awk -v c="$pause_ms" -v s="$paused_s" 'BEGIN { printf "%.3f", c / s }')"
printf '%-44s %9s ms over %s s (%s ms per second), %s voluntary switches\n' "driver CPU, pause after its first second" \
  "$settled_ms" "$settled_s" "$(awk -v c="$settled_ms" -v s="$settled_s" 'BEGIN { printf "%.3f", c / s }')" "$settled_switches"
printf '%-44s %9s ms over %s s, %s voluntary switches\n' "idle sleep, whole life" "$idle_ms" "$pause_seconds" "$idle_switches"
printf '%-44s %9s s, of it %s s user + %s s system CPU over the whole run\n' "driver run, pause included" "$total" "$user_s" "$system_s"
printf '%-44s exit %s, MD5 of every file %s, %s transfers continued with Range after the pause\n' "after the pause" \
  "$status" "$md5_ok" "$resumed"
