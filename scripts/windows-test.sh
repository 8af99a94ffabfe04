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

# A prefix of the tests' own, so nothing of a player's wine setup is touched or relied on.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
mkdir -p "$WINEPREFIX"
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
if [[ -f $WINEPREFIX/system.reg ]]; then
  wine wineboot >/dev/null 2>&1 </dev/null
else
  wine wineboot --init >/dev/null 2>&1 </dev/null
fi

cd "$build"
ctest --output-on-failure --timeout 600 "$@"
