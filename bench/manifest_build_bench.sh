#!/usr/bin/env bash
# Benchmarks `drovanta-manifest build` against md5sum on two processes over the same game-like
# file set, page cache warm: best of BENCH_RUNS each, the ratio, and the tool's peak memory.
#
#   bench/manifest_build_bench.sh                 8 x 120 MiB archives + 300 small files (~1 GiB)
#
# Settings (environment): BENCH_BIG_COUNT, BENCH_BIG_MIB, BENCH_SMALL_COUNT, BENCH_RUNS (best of;
# default 3), MANIFEST_TOOL (path of the built drovanta-manifest; default
# ${DROVANTA_BUILD_DIR:-build}/drovanta-manifest). Everything generated lives in
# bench/out/manifest-build/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out/manifest-build"
tool="${MANIFEST_TOOL:-${DROVANTA_BUILD_DIR:-$root/build}/drovanta-manifest}"
source "$here/common.sh"

big_count="${BENCH_BIG_COUNT:-8}"
big_mib="${BENCH_BIG_MIB:-120}"
small_count="${BENCH_SMALL_COUNT:-300}"
runs="${BENCH_RUNS:-3}"

bench_need_tools md5sum xargs python3 /usr/bin/time
bench_need_target tool "$tool" drovanta-manifest

trap 'rm -rf "$out"' EXIT
rm -rf "$out"
mkdir -p "$out/served"

echo "== generating $big_count x $big_mib MiB + $small_count small files"
bench_make_files "$out" "$big_count" "$big_mib" "$small_count"
total_mib=$(du -sm "$out/served" | cut -f1)
file_count=$(find "$out/served" -type f | wc -l)
echo "   ${total_mib} MiB in $file_count files"

tool_time="" md5sum_time="" peak_kib=0
for run in $(seq "$runs"); do
  warm "$out/served"
  echo "== run $run: drovanta-manifest build"
  start=$(now)
  /usr/bin/time -f %M -o "$out/time.txt" \
    "$tool" build "$out/served" --base-url http://127.0.0.1:8080 --output "$out/manifest.json" \
    2> "$out/tool.err"
  tool_time=$(best "$tool_time" "$(elapsed "$start" "$(now)")")
  peak_kib=$(awk -v a="$peak_kib" '{ print ($1 > a ? $1 : a) }' "$out/time.txt")

  warm "$out/served"
  echo "== run $run: md5sum on two processes"
  # Four files per md5sum, so that both processes get work; all of them in one would leave
  # the second idle.
  start=$(now)
  find "$out/served" -type f -print0 | xargs -0 -P2 -n4 md5sum > "$out/md5sum.txt"
  md5sum_time=$(best "$md5sum_time" "$(elapsed "$start" "$(now)")")
done
tail -1 "$out/tool.err"

# Both sides must have hashed the same files to the same digests.
python3 - "$out/manifest.json" "$out/md5sum.txt" "$out/served" <<'PY'
import json, os, sys
manifest = {e["name"]: e["md5"] for e in json.load(open(sys.argv[1]))}
md5sum = {}
for line in open(sys.argv[2]):
    digest, path = line.rstrip("\n").split("  ", 1)
    md5sum[os.path.relpath(path, sys.argv[3])] = digest
if manifest != md5sum:
    sys.exit("the manifest and md5sum disagree")
PY

echo
echo "== results (${total_mib} MiB in $file_count files, $(nproc) cores, page cache warm)"
printf '%-44s %8s s\n' "drovanta-manifest build (best of $runs)" "$tool_time"
printf '%-44s %8s s   tool/peer %s\n' "md5sum, 2 processes (best of $runs)" "$md5sum_time" \
  "$(ratio "$tool_time" "$md5sum_time")"
printf '%-44s %8s MiB\n' "drovanta-manifest peak resident memory" \
  "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
