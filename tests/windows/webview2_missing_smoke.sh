#!/usr/bin/env bash
# Smoke run of drovanta-launcher.exe under wine and Xvfb. Wine has no WebView2 runtime, so the
# launcher must show the box that says the runtime is needed, write nothing, and exit non-zero
# once the box is closed. Leaves a screenshot of the box in $DROVANTA_ARTIFACTS.
# Usage: webview2_missing_smoke.sh path/to/drovanta-launcher.exe
set -euo pipefail
exe=$1
artifacts=${DROVANTA_ARTIFACTS:-$(dirname "$exe")/artifacts}
mkdir -p "$artifacts"
: "${WINEPREFIX:?the Windows test run sets WINEPREFIX}"
export WINEDEBUG=${WINEDEBUG:--all}

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

# The test run's display, or one of our own.
if [[ -z ${DISPLAY:-} ]] || ! xdpyinfo >/dev/null 2>&1; then
  source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
  start_xvfb 1280x800x24
  pids+=("$XVFB_PID")
fi

roaming=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
data_dir=$(winepath -u "$roaming\\com.admin.DrovantaLauncher" 2>/dev/null)
rm -rf "$data_dir"

stderr_file=$(mktemp)
DROVANTA_FILE_SERVER=127.0.0.1:9 wine "$exe" 2>"$stderr_file" &
launcher=$!
pids+=("$launcher")

box=""
for _ in $(seq 300); do
  box=$(xdotool search --onlyvisible --name "Drovanta Launcher" 2>/dev/null | head -n1 || true)
  [[ -n $box ]] && break
  if ! kill -0 "$launcher" 2>/dev/null; then break; fi
  sleep 0.1
done
if [[ -z $box ]]; then
  echo "FAIL: no message box appeared" >&2
  cat "$stderr_file" >&2
  exit 1
fi
sleep 1  # let the box finish painting
import -window root "$artifacts/webview2-runtime-missing.png"
echo "screenshot: $artifacts/webview2-runtime-missing.png"

# OK closes the box; the launcher must then end by itself.
xdotool windowactivate --sync "$box" key --clearmodifiers Return 2>/dev/null ||
  xdotool key --window "$box" Return
code=0
for _ in $(seq 300); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$launcher" 2>/dev/null; then
  echo "FAIL: the launcher did not exit after the box was closed" >&2
  exit 1
fi
wait "$launcher" || code=$?

status=0
if [[ $code -eq 0 ]]; then
  echo "FAIL: exit code 0; a missing runtime must end with a non-zero code" >&2
  status=1
fi
if ! grep -q "Microsoft Edge WebView2 Runtime" "$stderr_file"; then
  echo "FAIL: the diagnostic line does not name the Microsoft Edge WebView2 Runtime:" >&2
  cat "$stderr_file" >&2
  status=1
fi
if [[ -e $data_dir ]]; then
  echo "FAIL: the launcher wrote $data_dir" >&2
  status=1
fi
[[ $status -eq 0 ]] && echo "ok: box shown, exit code $code, nothing written"
exit $status
