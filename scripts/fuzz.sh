#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $DROVANTA_FUZZ_BUILD_DIR) and runs
# each for $DROVANTA_FUZZ_SECONDS seconds (default 60) on a scratch copy of its seed corpus,
# $DROVANTA_FUZZ_JOBS targets at a time (default 1). With $DROVANTA_FUZZ_DEADLINE set (seconds
# from the start; the ctest entry sets it below its time-out), a build that took long leaves
# each target fewer seconds (at least 5), so the whole run ends in time on a busy machine.
# Prints the inputs each target tried; fails when a target finds a crash, leak or timeout, and
# keeps the reproducer in the build directory. Exits 77 (ctest's skip) without clang or libFuzzer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_FUZZ_BUILD_DIR:-$root/build-fuzz}
# The ctest entry sets the defaults for a test run; the settings above still win.
seconds=${DROVANTA_FUZZ_SECONDS:-${DROVANTA_FUZZ_DEFAULT_SECONDS:-60}}
jobs=${DROVANTA_FUZZ_JOBS:-${DROVANTA_FUZZ_DEFAULT_JOBS:-1}}
deadline=${DROVANTA_FUZZ_DEADLINE:-0}
for setting in "$seconds" "$jobs" "$deadline"; do
  [[ $setting =~ ^[0-9]+$ ]] || { echo "fuzz: not a whole number: $setting" >&2; exit 2; }
done
(( jobs >= 1 )) || jobs=1
started=$SECONDS

# The targets' names, from the list the build reads too.
names=()
while read -r name _; do
  [[ $name =~ ^[a-z] ]] && names+=("$name")
done <"$root/fuzz/targets.txt"

skip() {
  echo "fuzz: skipped: $1" >&2
  exit 77
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

command -v clang >/dev/null && command -v clang++ >/dev/null ||
  skip "clang is not installed (Debian: clang)"
# clang without its runtime libraries links nothing with -fsanitize=fuzzer.
printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
  >"$scratch/probe.cpp"
clang++ -fsanitize=fuzzer,address,undefined "$scratch/probe.cpp" -o "$scratch/probe" \
  >/dev/null 2>&1 || skip "libFuzzer is not installed (Debian: libclang-rt-14-dev)"

generator=()
command -v ninja >/dev/null && [[ ! -f "$build/CMakeCache.txt" ]] && generator=(-G Ninja)
targets=("${names[@]/%/_fuzzer}")
mkdir -p "$build/fuzz-logs"
build_log="$build/fuzz-logs/build.log"
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DDROVANTA_FUZZ=ON \
    -DDROVANTA_BUILD_PAGE=OFF -DDROVANTA_BUILD_TESTS=OFF &&
  cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"; } >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  echo "fuzz: the build failed; see $build_log" >&2
  exit 1
fi

echo "fuzz: built in $((SECONDS - started)) s; ${#names[@]} targets, $jobs at a time"

# What is left of the deadline after the build, shared by the rounds of targets; a fifth of it
# is kept for each target's start, its seed corpus and its end.
rounds=$(( (${#names[@]} + jobs - 1) / jobs ))
if (( deadline > 0 )); then
  fit=$(( (deadline - (SECONDS - started)) * 4 / 5 / rounds ))
  (( fit < 5 )) && fit=5
  if (( fit < seconds )); then
    echo "fuzz: the build took $((SECONDS - started)) s: $fit s per target to end within ${deadline} s"
    seconds=$fit
  fi
fi

# Runs one target; its verdict goes to $scratch/<target>.result, printed in list order.
run_target() {
  local name=$1
  local target=${name}_fuzzer
  local corpus="$scratch/$target"
  local artifacts="$build/fuzz-artifacts/$target"
  local log="$build/fuzz-logs/$target.log"
  local result="$scratch/$target.result"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  # libFuzzer adds what it finds to the corpus directory; the committed seeds stay as they are.
  cp -r "$root/fuzz/corpus/$name" "$corpus"
  local status=0
  local dict_option=()
  [[ -f $root/fuzz/$name.dict ]] && dict_option=(-dict="$root/fuzz/$name.dict")
  "$build/fuzz/$target" "$corpus" "${dict_option[@]}" -max_total_time="$seconds" \
    -timeout=30 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  local done_line
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
  if [[ $status -eq 0 && -n $done_line ]]; then
    echo "$target: $done_line" >"$result"
  else
    {
      echo "$target: FAILED (exit $status); log $log; reproducer in $artifacts/"
      grep -E '^(==[0-9]+==ERROR|SUMMARY|broken:|artifact_prefix|Test unit written)' "$log" |
        head -n 20 || tail -n 20 "$log"
    } >"$result"
  fi
}

for ((first = 0; first < ${#names[@]}; first += jobs)); do
  for name in "${names[@]:first:jobs}"; do
    run_target "$name" &
  done
  wait
done

failed=()
for name in "${names[@]}"; do
  result="$scratch/${name}_fuzzer.result"
  if [[ -f $result ]]; then
    cat "$result"
  else
    echo "${name}_fuzzer: FAILED (no result)"
  fi
  [[ -f $result ]] && head -n1 "$result" | grep -q ': Done ' || failed+=("${name}_fuzzer")
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
