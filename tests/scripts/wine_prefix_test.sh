#!/usr/bin/env bash
# The Windows tests' wine prefix (scripts/lib/wine-prefix.sh) with a stand-in wine on PATH, so
# that it runs in seconds (the real one boots in the `windows` entry): the booted prefix is made
# once per wine version and moved into place only after its server ended (when wine saves the
# registry); each run gets a copy of its own, and what a run leaves in its copy reaches neither
# the cached prefix nor the next run; a failed boot leaves no cached prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The stand-in: `wine --version` says $FAKE_WINE_VERSION; `wine wineboot --init` makes a prefix
# with the server's socket note; the server saves the registry a moment after it is asked to
# end, as wine's does once the prefix's programs are gone.
mkdir -p "$work/bin"
cat >"$work/bin/wine" <<'EOS'
#!/usr/bin/env bash
set -euo pipefail
case "$*" in
  --version) echo "$FAKE_WINE_VERSION" ;;
  "wineboot --init")
    echo "$WINEPREFIX" >>"$FAKE_LOG/boots"
    [[ ! -f $FAKE_LOG/fail ]] || exit 3
    mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/dosdevices"
    echo dll >"$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
    ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
    echo "wine-socket-folder" >"$WINEPREFIX/wineserver"
    echo user >"$WINEPREFIX/user.reg"
    touch "$FAKE_LOG/booted"
    ;;
  *) exit 2 ;;
esac
EOS
cat >"$work/bin/wineserver" <<'EOS'
#!/usr/bin/env bash
set -euo pipefail
[[ $* == -f ]] || exit 2
for _ in $(seq 600); do
  [[ -f $FAKE_LOG/booted || -f $FAKE_LOG/fail ]] && break
  sleep 0.05
done
sleep 0.5
[[ -f $FAKE_LOG/fail ]] || echo system >"$WINEPREFIX/system.reg"
rm -f "$FAKE_LOG/booted"
EOS
chmod +x "$work/bin/wine" "$work/bin/wineserver"
export PATH=$work/bin:$PATH FAKE_LOG=$work/log DROVANTA_WINDOWS_CACHE=$work/cache
mkdir -p "$FAKE_LOG"
boots() { [[ -f $FAKE_LOG/boots ]] && wc -l <"$FAKE_LOG/boots" || echo 0; }
# A fresh prefix for a run at $1, in a shell of its own as windows-test.sh sources the file.
fresh() {
  bash -c 'set -euo pipefail; source "$1/scripts/lib/wine-prefix.sh"; drovanta_fresh_wine_prefix "$2"' \
    _ "$root" "$1" 2>"$work/fresh.err"
}

# 1. The first run boots the cached prefix and gets a copy of it.
export FAKE_WINE_VERSION="wine-8.0 (Debian 8.0~repack-4)"
fresh "$work/run1/wineprefix" || fail "the first run failed: $(cat "$work/fresh.err")"
cached() { find "$work/cache" -maxdepth 1 -name 'wineprefix-*' ! -name '*.lock' "$@"; }
template=$(cached)
[[ $(cached | wc -l) == 1 && -f $template/.complete ]] ||
  fail "expected one cached prefix, found: $(cached)"
[[ $(boots) == 1 ]] || fail "booted $(boots) times, expected once"
[[ $(cat "$template/system.reg" 2>/dev/null) == system ]] ||
  fail "the cached prefix was moved into place before its server saved the registry"
[[ ! -e $template/wineserver ]] || fail "the cached prefix names the first server's socket folder"
run1=$work/run1/wineprefix
[[ $(cat "$run1/drive_c/windows/system32/kernel32.dll" 2>/dev/null) == dll &&
  $(readlink "$run1/dosdevices/c:") == ../drive_c && -f $run1/system.reg ]] ||
  fail "the run's prefix is not a whole copy"
[[ ! -e $run1/.complete && ! -e $run1/wineserver ]] || fail "the run's copy carries the cache's marks"

# 2. What a run leaves in its copy stays there; the next run, in the same folder or another,
# starts from the cached prefix again without booting.
echo leftover >"$run1/drive_c/leftover.txt"
echo changed >"$run1/user.reg"
fresh "$run1" || fail "the second run failed: $(cat "$work/fresh.err")"
fresh "$work/run2/wineprefix" || fail "the third run failed: $(cat "$work/fresh.err")"
[[ $(boots) == 1 ]] || fail "a made prefix was booted again ($(boots) boots)"
for prefix in "$template" "$run1" "$work/run2/wineprefix"; do
  [[ ! -e $prefix/drive_c/leftover.txt && $(cat "$prefix/user.reg") == user ]] ||
    fail "a run's leftovers reached $prefix"
done

# 3. Another wine version gets a prefix of its own.
FAKE_WINE_VERSION="wine-9.0" fresh "$work/run3/wineprefix" ||
  fail "the run with another wine failed: $(cat "$work/fresh.err")"
[[ $(boots) == 2 ]] || fail "another wine version did not boot a prefix of its own"
count=$(cached | wc -l)
[[ $count == 2 ]] || fail "expected two cached prefixes, found $count"

# 4. A failed boot leaves no cached prefix and says so; the run gets none.
touch "$FAKE_LOG/fail"
if FAKE_WINE_VERSION="wine-10.0" fresh "$work/run4/wineprefix"; then fail "a failed boot succeeded"; fi
grep -q "wineboot --init failed" "$work/fresh.err" || fail "failure message: $(cat "$work/fresh.err")"
count=$(cached ! -name '*.attempt-*' | wc -l)
[[ $count == 2 ]] || fail "a failed boot left a cached prefix"
[[ ! -e $work/run4/wineprefix ]] || fail "a failed boot left the run a prefix"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "wine prefix test passed"
