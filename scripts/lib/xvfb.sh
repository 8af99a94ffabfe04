# Sourced by the scripts that need an X display of their own (bash).
#
# start_xvfb [SCREEN] starts Xvfb with one screen of SCREEN (width x height x depth, default
# 1280x800x24) on a display number that is free, exports DISPLAY for it and sets XVFB_PID, the
# process the caller ends (by that PID) when done. Xvfb picks the number itself and writes it
# once it accepts clients, so two scripts starting at once never race for one number. Returns 1
# when Xvfb is not up within 10 s.
start_xvfb() {
  local screen=${1:-1280x800x24} number_file display=""
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    # The number comes with its line end; until then the file may be empty or partial.
    if [[ $(wc -l <"$number_file") -gt 0 ]]; then
      display=$(<"$number_file")
      break
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [[ -z $display ]]; then
    echo "Xvfb did not start" >&2
    kill "$XVFB_PID" 2>/dev/null || true
    return 1
  fi
  export DISPLAY=":$display"
}
