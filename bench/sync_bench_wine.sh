#!/usr/bin/env bash
# The download run of the Windows build under wine beside the same run on Linux, on one file set
# served by nginx (the file set of sync_bench.sh): a fresh install and a full scan through the
# Linux driver (build/bench/sync_driver) and through the Windows driver
# (build-windows/bench/sync_driver.exe) under wine, alternating, printing the times and the ratio
# wine/linux of each phase.
#
#   bench/sync_bench_wine.sh
#
# Settings (environment): BENCH_FILES (archives, default 6), BENCH_FILE_MIB (size of each, default
# 32), BENCH_SMALL_COUNT (small files, default 100), BENCH_RUNS (each phase, best of; default 3),
# BENCH_PORT, SYNC_DRIVER and SYNC_DRIVER_EXE (the two drivers), DROVANTA_BUILD_DIR and
# DROVANTA_WINDOWS_BUILD_DIR (where they are looked for otherwise).
# wine runs in the Windows build's own prefix (<windows build dir>/wineprefix, as
# scripts/windows-test.sh sets it up) with one wineserver kept for the whole run, so no phase pays
# for a cold one; it is ended by its PID. The Windows side installs to C:\drovanta-sync-bench in
# that prefix and reads the manifest through Z:. Everything generated (bench/out/sync-wine/ and
# that folder) is deleted at the end. Page caches are warmed the same way for both sides.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out/sync-wine"
windows_build="${DROVANTA_WINDOWS_BUILD_DIR:-$root/build-windows}"
driver="${SYNC_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/sync_driver}"
driver_exe="${SYNC_DRIVER_EXE:-$windows_build/bench/sync_driver.exe}"
source "$here/common.sh"

files="${BENCH_FILES:-6}"; file_mib="${BENCH_FILE_MIB:-32}"; small_count="${BENCH_SMALL_COUNT:-100}"
runs="${BENCH_RUNS:-3}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl md5sum python3 wine wineserver
bench_need_built "Linux driver" "$driver" ./scripts/build.sh
bench_need_built "Windows driver" "$driver_exe" ./scripts/windows-build.sh

# The prefix of the Windows build, as the Windows tests use it.
export WINEPREFIX="$windows_build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
windows_install='C:\drovanta-sync-bench'
windows_install_on_disk="$WINEPREFIX/drive_c/drovanta-sync-bench"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }  # wine maps / to Z:

server=""
cleanup() {
  bench_stop_nginx "$out"
  if [[ -n "$server" ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$out" "$windows_install_on_disk"
}
trap cleanup EXIT
rm -rf "$out" "$windows_install_on_disk"
mkdir -p "$out/served" "$out/logs" "$WINEPREFIX"

echo "== generating $files x $file_mib MiB + $small_count small files"
bench_make_files "$out" "$files" "$file_mib" "$small_count"
bench_write_manifest "$out" "$port"

echo "== starting nginx on 127.0.0.1:$port"
bench_start_nginx "$out" "$port"
total_mib=$(du -sm "$out/served" | cut -f1)
file_count=$(wc -l < "$out/served.md5")
echo "   served: ${total_mib} MiB in $file_count files"

echo "== starting wineserver for $WINEPREFIX"
wineserver -f -p &
server=$!
# Wait for its socket, so the first wine start finds it instead of starting a short-lived one. A
# server that ends at once found another one serving this prefix, which then serves the run.
for _ in $(seq 100); do
  [[ -S /proc/$server/cwd/socket ]] && break
  state=$(ps -o stat= -p "$server" || true)
  if [[ -z $state || $state == Z* ]]; then
    wait "$server" 2>/dev/null || true
    server=""
    break
  fi
  sleep 0.05
done
[[ -n "$server" ]] || echo "   another wineserver already serves this prefix; the run uses it"
[[ -f "$WINEPREFIX/system.reg" ]] || wine wineboot --init > /dev/null 2>&1
# The first start loads the program and wine's libraries into the page cache; not measured.
wine "$driver_exe" > /dev/null 2>&1 || true

# timed LOG COMMAND...: runs COMMAND with its output in logs/LOG.out and logs/LOG.err and sets
# `took` to its wall time in seconds; a failing run ends the benchmark with its last lines.
timed() {
  local log=$1 start
  shift
  start=$(now)
  if ! "$@" > "$out/logs/$log.out" 2> "$out/logs/$log.err"; then
    echo "$log failed:" >&2
    tail -5 "$out/logs/$log.err" >&2
    exit 1
  fi
  took=$(elapsed "$start" "$(now)")
}
expect_valid() {
  grep -q "All files are already valid!" "$out/logs/$1.out" || { echo "$1 found damage" >&2; exit 1; }
}

manifest_for_wine=$(windows_path "$out/manifest.json")
wine_start=""; linux_install=""; wine_install=""; linux_scan=""; wine_scan=""
for run in $(seq "$runs"); do
  # What wine alone costs: the driver started with no arguments prints its usage and ends.
  start=$(now)
  wine "$driver_exe" > /dev/null 2>&1 || true
  wine_start=$(best "$wine_start" "$(elapsed "$start" "$(now)")")

  rm -rf "$out/install-linux" "$windows_install_on_disk"
  warm "$out/served"
  sync
  echo "== run $run: fresh install, linux"
  timed linux-install "$driver" "$out/install-linux" "$out/manifest.json"
  linux_install=$(best "$linux_install" "$took")

  warm "$out/served"
  sync
  echo "== run $run: fresh install, wine"
  timed wine-install wine "$driver_exe" "$windows_install" "$manifest_for_wine"
  wine_install=$(best "$wine_install" "$took")
  # The Windows side must have written the same files, under the same names.
  (cd "$windows_install_on_disk" && md5sum -c --quiet "$out/served.md5") ||
    { echo "the wine install differs from the served files" >&2; exit 1; }

  warm "$out/install-linux"
  sync
  echo "== run $run: full scan, linux"
  timed linux-scan "$driver" "$out/install-linux" "$out/manifest.json"
  expect_valid linux-scan
  linux_scan=$(best "$linux_scan" "$took")

  warm "$windows_install_on_disk"
  sync
  echo "== run $run: full scan, wine"
  timed wine-scan wine "$driver_exe" "$windows_install" "$manifest_for_wine"
  expect_valid wine-scan
  wine_scan=$(best "$wine_scan" "$took")
done
# Under wine the driver's /proc/self/status is opened by the wineserver, so its peak memory
# figure is the server's, not the driver's: left out.
for log in linux-install wine-install linux-scan wine-scan; do
  summary=$(grep '^driver:' "$out/logs/$log.err" | tr -d '\r')
  [[ $log == wine-* ]] && summary=${summary/peak_rss_kib=*/peak_rss_kib=n\/a}
  printf '%-14s %s\n' "$log" "$summary"
done

echo
echo "== results (${total_mib} MiB in $file_count files, $(nproc) cores, best of $runs)"
printf '%-40s %8s s\n' "wine start-up (driver printing usage)" "$wine_start"
printf '%-40s %8s s\n' "fresh install, linux driver" "$linux_install"
printf '%-40s %8s s   wine/linux %s\n' "fresh install, windows driver in wine" "$wine_install" \
  "$(ratio "$wine_install" "$linux_install")"
printf '%-40s %8s s\n' "full scan, linux driver" "$linux_scan"
printf '%-40s %8s s   wine/linux %s\n' "full scan, windows driver in wine" "$wine_scan" \
  "$(ratio "$wine_scan" "$linux_scan")"
