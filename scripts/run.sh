#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts a local demo file server and opens
# the launcher pointed at it. Without a display it runs under Xvfb, saves a screenshot and says
# where it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_BUILD_DIR:-$root/build}
port=${DROVANTA_DEMO_PORT:-8089}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

demo="$build/demo-server"
"$root/scripts/demo-server.sh" stop "$demo"
"$root/scripts/demo-server.sh" start "$demo" "$port"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$root/scripts/demo-server.sh" stop "$demo"
}
trap cleanup EXIT
echo "Demo file server: http://127.0.0.1:$port/tre/required-files.json"
export DROVANTA_FILE_SERVER="127.0.0.1:$port"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$build/drovanta-launcher"
fi

# No display: a virtual one, a screenshot of the window, then an orderly end.
shot="$build/screenshots/launcher.png"
mkdir -p "$(dirname "$shot")"
source "$root/scripts/lib/xvfb.sh"
start_xvfb 1920x1080x24
pids+=("$XVFB_PID")
"$build/drovanta-launcher" &
launcher=$!
pids=("$launcher" "${pids[@]}")
sleep "${DROVANTA_SCREENSHOT_DELAY:-6}"
import -window root -crop 1280x720+320+180 +repage "$shot"
kill "$launcher" 2>/dev/null || true
wait "$launcher" 2>/dev/null || true
echo "No display: the launcher ran under Xvfb; screenshot saved to $shot"
