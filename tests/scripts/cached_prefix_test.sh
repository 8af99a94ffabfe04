#!/usr/bin/env bash
# The Windows libraries' cache (scripts/lib/cached-prefix.sh) with a small stand-in build, real
# processes and real locks: a second build of the same prefix waits for the first and then uses
# its prefix; a build killed half-way leaves nothing that a later one uses or builds on; a failed
# build leaves no prefix.
set -euo pipefail
# Each background build in a process group of its own, ended as a whole by its id.
set -m
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
groups=()
cleanup() {
  for group in "${groups[@]}"; do kill -9 -- "-$group" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
wait_for() {  # file [text]: until the file exists (and holds the text), for at most 60 s
  for _ in $(seq 600); do
    if [[ -e $1 ]] && { [[ -z ${2:-} ]] || grep -q "$2" "$1"; }; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The stand-in: counts its runs, installs one file into STAGE/PREFIX, and when asked waits
# for a file before it finishes (or fails).
cat >"$work/build.sh" <<'EOS'
#!/usr/bin/env bash
set -euo pipefail
source "$1"
prefix=$2
control=$3
fake_build() {
  local stage=$1 scratch=$2
  echo "$$ $scratch" >>"$control/runs"
  mkdir -p "$stage$prefix/lib"
  echo half >"$stage$prefix/lib/libpart.a"
  if [[ -f $control/hold ]]; then
    touch "$control/started"
    while [[ ! -f $control/release ]]; do sleep 0.05; done
  fi
  [[ ! -f $control/fail ]] || exit 1
  echo whole >"$stage$prefix/lib/libpart.a"
}
drovanta_cached_prefix "$prefix" fake_build
EOS
chmod +x "$work/build.sh"
prefix=$work/cache/windows-deps-0123456789ab
control=$work/control
mkdir -p "$control"
builder=("$work/build.sh" "$root/scripts/lib/cached-prefix.sh" "$prefix" "$control")
run() { "${builder[@]}"; }
runs() { [[ -f $control/runs ]] && wc -l <"$control/runs" || echo 0; }

# 1. Two at once: the second waits for the first's lock, then finds the prefix made.
touch "$control/hold"
"${builder[@]}" >"$work/first.out" 2>"$work/first.err" &
first=$!
groups+=("$first")
wait_for "$control/started" || fail "the first build did not start"
"${builder[@]}" >"$work/second.out" 2>"$work/second.err" &
second=$!
groups+=("$second")
wait_for "$work/second.err" "waiting for another build" ||
  fail "the second build did not wait for the first: $(cat "$work/second.err")"
[[ -e $prefix ]] && fail "the prefix was there before its build finished"
touch "$control/release"
wait "$first" || fail "the first build failed: $(cat "$work/first.err")"
wait "$second" || fail "the second build failed: $(cat "$work/second.err")"
[[ $(runs) == 1 ]] || fail "built $(runs) times, expected once"
for out in first second; do
  [[ $(cat "$work/$out.out") == "$prefix" ]] || fail "$out printed: $(cat "$work/$out.out")"
done
[[ -f $prefix/.complete && $(cat "$prefix/lib/libpart.a") == whole ]] || fail "the prefix is not whole"
compgen -G "$prefix.attempt-*" >/dev/null && fail "an attempt's folder was left: $(ls -d "$prefix".attempt-*)"
run >/dev/null 2>&1 && [[ $(runs) == 1 ]] || fail "a made prefix was built again"

# 2. A build killed half-way (its prefix folder as the old scheme left it, too) is not used or
# built on: the next one starts over in a folder of its own.
rm -rf "$prefix" "$control"/{runs,started,release}
"${builder[@]}" >/dev/null 2>&1 &
killed=$!
groups+=("$killed")
wait_for "$control/started" || fail "the build to kill did not start"
killed_attempt=$(cut -d' ' -f2 "$control/runs")
kill -9 -- "-$killed"
wait "$killed" 2>/dev/null || true
mkdir -p "$prefix/lib"
echo half >"$prefix/lib/libpart.a"
rm -f "$control/hold"
run >"$work/after.out" 2>"$work/after.err" || fail "the build after a kill failed: $(cat "$work/after.err")"
[[ $(runs) == 2 ]] || fail "after a kill, built $(runs) times in all, expected 2"
[[ $(cut -d' ' -f2 "$control/runs" | tail -n1) != "$killed_attempt" ]] ||
  fail "the new build reused the killed one's folder"
[[ $(cat "$prefix/lib/libpart.a") == whole && -f $prefix/.complete ]] ||
  fail "the prefix after a kill is not the new build's"
compgen -G "$prefix.attempt-*" >/dev/null && fail "the killed attempt's folder was left"

# 3. A failed build leaves no prefix, and says where its folder is.
rm -rf "$prefix" "$control/runs"
touch "$control/fail"
if run >"$work/failed.out" 2>"$work/failed.err"; then fail "a failed build succeeded"; fi
[[ -e $prefix ]] && fail "a failed build left a prefix"
grep -q "the build failed; its folder is $prefix.attempt-" "$work/failed.err" ||
  fail "failure message: $(cat "$work/failed.err")"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "cached prefix test passed"
