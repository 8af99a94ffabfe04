#!/usr/bin/env bash
# The player's speed limit, measured: five concurrent transfers of large files from nginx under
# one shared limit (10 MiB/s by default) in the driver, side by side with aria2c's overall limit
# on the same files. The bytes on disk are sampled every second; each side prints the rate of
# each 1 s window, their mean, min and max, and the deviation from the limit. Then, when the
# launcher is built and Xvfb is at hand, the mini-game's frame rate during a download with no
# limit and with the limit (bench/minigame_fps.mjs).
#
#   bench/speed_limit_bench.sh
#
# Settings (environment): BENCH_LIMIT_MIB (the limit in MiB/s; default 10), BENCH_SECONDS (1 s
# windows measured, after the first second of the download; default 20), BENCH_MINIGAME (0 to
# leave the frame rate out), BENCH_INSTALL_ROOT (where the two downloads go, e.g. /dev/shm to take
# the disk out; default bench/out), BENCH_PORT, SYNC_DRIVER (the built bench/sync_driver). The five
# files are sized so that the download outlasts the measurement. Everything generated lives in
# bench/out/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
build="${DROVANTA_BUILD_DIR:-$root/build}"
driver="${SYNC_DRIVER:-$build/bench/sync_driver}"
source "$here/common.sh"

limit_mib="${BENCH_LIMIT_MIB:-10}"
seconds="${BENCH_SECONDS:-20}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"
installs="${BENCH_INSTALL_ROOT:-$out}"
limit=$((limit_mib * 1024 * 1024))
files=5
file_mib=$(((limit_mib * (seconds + 4) + files - 1) / files))

bench_need_tools /usr/sbin/nginx curl aria2c md5sum python3
bench_need_target driver "$driver" sync_driver

cleanup() {
  bench_stop_nginx "$out"
  rm -rf "$out" "$installs/install-engine" "$installs/install-aria2"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/served" "$out/logs"

echo "== generating $files x $file_mib MiB"
bench_make_files "$out" "$files" "$file_mib" 0
bench_write_manifest "$out" "$port"
echo "== starting nginx on 127.0.0.1:$port"
bench_start_nginx "$out" "$port"

# sample DIR: once bytes appear under DIR, skips the first second, then prints the bytes per
# second of each of BENCH_SECONDS 1 s windows on one line (ignoring aria2c's control files).
sample() {
  python3 - "$1" "$seconds" <<'PY'
import os, sys, time
folder, windows = sys.argv[1], int(sys.argv[2])
def on_disk():
    total = 0
    for base, _, names in os.walk(folder):
        for name in names:
            if not name.endswith(".aria2"):
                try:
                    total += os.stat(os.path.join(base, name)).st_size
                except FileNotFoundError:
                    pass
    return total
def reading():
    # Bytes and the moment they were read; read again when the sampler itself was held up.
    for _ in range(20):
        before = time.monotonic()
        total = on_disk()
        after = time.monotonic()
        if after - before < 0.002:
            break
    return total, (before + after) / 2
deadline = time.monotonic() + 60
while on_disk() == 0:
    if time.monotonic() > deadline:
        sys.exit("no bytes on disk within 60 s")
    time.sleep(0.005)
tick = time.monotonic() + 1
time.sleep(tick - time.monotonic())
last_bytes, last_time = reading()
rates = []
for _ in range(windows):
    tick += 1
    time.sleep(max(tick - time.monotonic(), 0))
    now_bytes, now_time = reading()
    rates.append((now_bytes - last_bytes) / (now_time - last_time))
    last_bytes, last_time = now_bytes, now_time
print(" ".join(f"{rate:.0f}" for rate in rates))
PY
}

# summary NAME RATES: mean, min and max of the windows in MiB/s and their deviation from the limit.
summary() {
  awk -v name="$1" -v limit="$limit" '{
    for (i = 1; i <= NF; i++) { sum += $i; if (i == 1 || $i < lo) lo = $i; if (i == 1 || $i > hi) hi = $i }
    mean = sum / NF; m = 1048576
    worst = (hi - limit > limit - lo ? hi - limit : limit - lo)
    printf "%-30s mean %6.2f MiB/s (%+.1f %%), 1 s windows min %6.2f max %6.2f MiB/s (%+.1f %% / %+.1f %%), worst window %.1f %% off\n",
      name, mean / m, 100 * (mean - limit) / limit, lo / m, hi / m, 100 * (lo - limit) / limit, 100 * (hi - limit) / limit, 100 * worst / limit
  }' <<< "$2"
}

echo "== driver, SYNC_DRIVER_SPEED_LIMIT=$limit, $files transfers"
sync
SYNC_DRIVER_SPEED_LIMIT="$limit" "$driver" "$installs/install-engine" "$out/manifest.json" \
  > "$out/logs/engine.out" 2> "$out/logs/engine.err" &
driver_pid=$!
engine_rates=$(sample "$installs/install-engine")
engine_status=0
wait "$driver_pid" || engine_status=$?
tail -1 "$out/logs/engine.err"
engine_md5=no
(cd "$installs/install-engine" && md5sum -c --quiet "$out/served.md5" > /dev/null 2>&1) && engine_md5=yes
echo "   MiB/s each second: $(awk '{ for (i = 1; i <= NF; i++) printf "%.2f ", $i / 1048576 }' <<< "$engine_rates")"
rm -rf "$installs/install-engine"

echo "== aria2c -j5 --max-overall-download-limit=$limit"
awk -v p="$port" -v d="$installs/install-aria2" '{
  n = split($2, parts, "/"); dir = d; for (i = 1; i < n; i++) dir = dir "/" parts[i]
  print "http://127.0.0.1:" p "/" $2; print "  dir=" dir; print "  out=" parts[n] }' "$out/served.md5" > "$out/aria2.input"
sync
aria2c -j5 -x1 --max-overall-download-limit="$limit" --input-file="$out/aria2.input" \
  --file-allocation=none --allow-overwrite=true --auto-file-renaming=false \
  --console-log-level=warn --summary-interval=0 --download-result=hide --quiet=true &
aria2_pid=$!
aria2_rates=$(sample "$installs/install-aria2")
aria2_status=0
wait "$aria2_pid" || aria2_status=$?
echo "   MiB/s each second: $(awk '{ for (i = 1; i <= NF; i++) printf "%.2f ", $i / 1048576 }' <<< "$aria2_rates")"
rm -rf "$installs/install-aria2"
bench_stop_nginx "$out"

fps_lines=()
launcher="$build/drovanta-launcher"
if [[ "${BENCH_MINIGAME:-1}" == 0 ]]; then
  echo "== mini-game frame rate: left out (BENCH_MINIGAME=0)"
elif [[ ! -x "$launcher" ]] || ! bench_have_tools Xvfb WebKitWebDriver node; then
  echo "== mini-game frame rate: skipped (needs $launcher, Xvfb, WebKitWebDriver and node)"
else
  for cap in 0 "$limit"; do
    label=$([[ "$cap" == 0 ]] && echo "no limit" || echo "limit ${limit_mib} MiB/s")
    echo "== mini-game frame rate, download with $label"
    DROVANTA_BINARY="$launcher" BENCH_SPEED_LIMIT="$cap" node "$here/minigame_fps.mjs" 2>&1 | tee "$out/logs/fps.out" | sed 's/^/   /'
    fps_lines+=("$(printf '%-30s %s; %s' "mini-game, $label" \
      "$(grep -o '= [0-9.]* fps' "$out/logs/fps.out" | cut -c3-)" \
      "$(grep -o 'download speed [0-9]* MB/s' "$out/logs/fps.out")")")
  done
fi

echo
echo "== results (limit ${limit_mib} MiB/s = $limit bytes/s, $files transfers, $seconds windows of 1 s, $(nproc) cores; target +-5 %)"
summary "driver" "$engine_rates"
summary "aria2c --max-overall" "$aria2_rates"
printf '%-30s exit %s, MD5 of every file %s; aria2c exit %s\n' "driver run" "$engine_status" "$engine_md5" "$aria2_status"
for line in "${fps_lines[@]}"; do echo "$line"; done
