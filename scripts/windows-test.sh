#!/usr/bin/env bash
# Builds the Windows launcher and tests (scripts/windows-build.sh) and runs them under wine: the
# unit and integration tests through ctest, then the smoke run of the launcher itself. One
# wineserver serves the whole run (a cold one costs seconds per test process) and is ended by its
# PID afterwards. Extra arguments go to ctest. Exits 77 (skipped) where mingw-w64 or wine cannot
# be installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_WINDOWS_BUILD_DIR:-$root/build-windows}
"$root/scripts/install-deps.sh"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then
  echo "mingw-w64 or wine is missing: Windows tests skipped" >&2
  exit 77
fi
"$root/scripts/windows-build.sh"

# A prefix of the run's own, so nothing of a player's wine setup is touched or relied on: a
# fresh copy of the one booted once per machine and wine version (scripts/lib/wine-prefix.sh).
source "$root/scripts/lib/wine-prefix.sh"
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=$DROVANTA_WINE_OVERRIDES
drovanta_fresh_wine_prefix "$WINEPREFIX"
pids=()
wineserver_started=0
cleanup() {
  # The server ends the wine processes of this prefix (its services would outlive it otherwise).
  [[ $wineserver_started == 1 ]] && wineserver -k 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# The window and dialog tests create real windows: they get an X display of their own.
source "$root/scripts/lib/xvfb.sh"
start_xvfb 1280x800x24
pids+=("$XVFB_PID")

wineserver -f -p &
pids+=($!)
wineserver_started=1
# Start wine's own services now, with nothing to inherit: a service started later by a test
# would hold the test's output pipe open, and ctest would wait for it until its time-out.
wine wineboot >/dev/null 2>&1 </dev/null
# Likewise the desktop's process: wine starts it for the first program with a window, handing
# it that program's standard error, and ends it a while after the last such program; ctest
# waits for the pipe, so every window test would last until its own explorer ended. A program
# that holds the desktop for the whole run keeps one explorer, started with nothing to inherit.
x86_64-w64-mingw32-gcc-posix -O1 -o "$build/desktop_keeper.exe" \
  "$root/tests/windows/helper/desktop_keeper.c"
keeper_out=$build/desktop_keeper.out
wine "$build/desktop_keeper.exe" </dev/null >"$keeper_out" 2>/dev/null &
pids+=($!)
for _ in $(seq 600); do
  grep -q ready "$keeper_out" && break
  sleep 0.1
done
grep -q ready "$keeper_out" || { echo "the desktop did not start under wine" >&2; exit 1; }

cd "$build"
# One at a time: with two at once, a case now and then ended at once with no output, wine
# having failed to start its process.
ctest --output-on-failure --timeout 600 "$@"
