#!/usr/bin/env bash
# Smoke run of drovanta-launcher.exe under wine and Xvfb. Wine has no WebView2 runtime, so the
# launcher must show the box that says the runtime is needed and asks whether to open its
# download page, write nothing, and exit non-zero once the box is answered: No opens nothing,
# Yes hands the download page to the system's opener. Leaves a screenshot of the box in
# $DROVANTA_ARTIFACTS.
# Usage: webview2_missing_smoke.sh path/to/drovanta-launcher.exe
set -euo pipefail
exe=$1
artifacts=${DROVANTA_ARTIFACTS:-$(dirname "$exe")/artifacts}
mkdir -p "$artifacts"
: "${WINEPREFIX:?the Windows test run sets WINEPREFIX}"
export WINEDEBUG=${WINEDEBUG:--all}

pids=()
opener_dir=$(mktemp -d)
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$opener_dir"
}
trap cleanup EXIT

# The test run's display, or one of our own.
if [[ -z ${DISPLAY:-} ]] || ! xdpyinfo >/dev/null 2>&1; then
  source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
  start_xvfb 1280x800x24
  pids+=("$XVFB_PID")
fi

roaming=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
data_dir=$(winepath -u "$roaming\\com.admin.DrovantaLauncher" 2>/dev/null)
download_page="https://developer.microsoft.com/microsoft-edge/webview2/"

# Wine hands web addresses to the desktop's opener; ours records what it was given.
opened_file="$opener_dir/opened"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$opened_file" >"$opener_dir/xdg-open"
chmod +x "$opener_dir/xdg-open"

status=0
# One run per answer, given by the key of its button's mnemonic.
run_with_answer() {
  local answer=$1 key=$2
  local stderr_file="$opener_dir/stderr-$answer"
  rm -rf "$data_dir" "$opened_file"

  PATH="$opener_dir:$PATH" DROVANTA_FILE_SERVER=127.0.0.1:9 wine "$exe" 2>"$stderr_file" &
  local launcher=$!
  pids+=("$launcher")

  local box=""
  for _ in $(seq 300); do
    box=$(xdotool search --onlyvisible --name "Drovanta Launcher" 2>/dev/null | head -n1 || true)
    [[ -n $box ]] && break
    if ! kill -0 "$launcher" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [[ -z $box ]]; then
    echo "FAIL ($answer): no message box appeared" >&2
    cat "$stderr_file" >&2
    status=1
    return
  fi
  if [[ $answer == no ]]; then
    sleep 1  # let the box finish painting
    import -window root "$artifacts/webview2-runtime-missing.png"
    echo "screenshot: $artifacts/webview2-runtime-missing.png"
  fi

  # The answer closes the box; the launcher must then end by itself.
  xdotool windowactivate --sync "$box" key --clearmodifiers "$key" 2>/dev/null ||
    xdotool key --window "$box" "$key"
  local code=0
  for _ in $(seq 300); do kill -0 "$launcher" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$launcher" 2>/dev/null; then
    echo "FAIL ($answer): the launcher did not exit after the box was answered" >&2
    status=1
    return
  fi
  wait "$launcher" || code=$?

  local failed=0
  if [[ $code -eq 0 ]]; then
    echo "FAIL ($answer): exit code 0; a missing runtime must end with a non-zero code" >&2
    failed=1
  fi
  if ! grep -q "Microsoft Edge WebView2 Runtime" "$stderr_file"; then
    echo "FAIL ($answer): the diagnostic line does not name the Microsoft Edge WebView2 Runtime:" >&2
    cat "$stderr_file" >&2
    failed=1
  fi
  if [[ -e $data_dir ]]; then
    echo "FAIL ($answer): the launcher wrote $data_dir" >&2
    failed=1
  fi
  if [[ $answer == yes ]]; then
    # The opener runs in a process of its own and may still be on its way.
    for _ in $(seq 300); do [[ -s $opened_file ]] && break; sleep 0.1; done
    if ! grep -qxF "$download_page" "$opened_file" 2>/dev/null; then
      echo "FAIL (yes): the download page was not opened; the opener got:" >&2
      cat "$opened_file" >&2 2>/dev/null || echo "(nothing)" >&2
      cat "$stderr_file" >&2
      failed=1
    fi
  elif [[ -e $opened_file ]]; then
    echo "FAIL (no): something was opened: $(cat "$opened_file")" >&2
    failed=1
  fi
  if [[ $failed -eq 0 ]]; then
    echo "ok ($answer): box answered, exit code $code, nothing written"
  else
    status=1
  fi
}

run_with_answer no n
run_with_answer yes y
exit $status
