#!/usr/bin/env bash
# Benchmarks updating one large archive of which about 1 % changed (20 places: overwritten
# regions, insertions and deletions, so later offsets shift), each side starting from a fresh
# copy of the old version, all from one nginx capped per transfer:
#   full   the driver with no block indexes published: the whole file comes again;
#   delta  the driver with the block indexes published beside the files;
#   zsync  zsync seeded with the old copy, against zsyncmake's control file of the new version.
# For each: wall time, the bytes and requests nginx served for it (its access log, by location)
# and the MD5 of the result against the new version's; then the ratios against their goals and
# the size of the block index per GiB.
#
#   bench/delta_bench.sh                    a 1 GiB archive
#   BENCH_QUICK=1 bench/delta_bench.sh      a 128 MiB archive
#
# Settings (environment): BENCH_DELTA_MIB (archive size; default 1024, 128 with BENCH_QUICK=1),
# BENCH_RATE (nginx's cap per transfer; default 20m), BENCH_RUNS (runs of the delta and zsync
# sides, best time counted; default 2), BENCH_PORT, SYNC_DRIVER (the built
# bench/sync_driver), MANIFEST_TOOL (the built drovanta-manifest). Everything generated lives in
# bench/out/ and is deleted at the end. Page caches are warmed, and memory made ready, the same way
# for every side.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
driver="${SYNC_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/sync_driver}"
tool="${MANIFEST_TOOL:-${DROVANTA_BUILD_DIR:-$root/build}/drovanta-manifest}"
source "$here/common.sh"

if [[ "${BENCH_QUICK:-0}" == 1 ]]; then
  size_mib="${BENCH_DELTA_MIB:-128}"
else
  size_mib="${BENCH_DELTA_MIB:-1024}"
fi
rate="${BENCH_RATE:-20m}"
runs="${BENCH_RUNS:-2}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"
name="data/archive_01.tre"

bench_need_tools /usr/sbin/nginx curl md5sum python3 zsync zsyncmake
bench_need_target driver "$driver" sync_driver
bench_need_target tool "$tool" drovanta-manifest
[[ "$size_mib" =~ ^[0-9]+$ && "$size_mib" -ge 1 ]] ||
  { echo "BENCH_DELTA_MIB: a whole number of MiB, at least 1" >&2; exit 1; }
[[ "$runs" =~ ^[0-9]+$ && "$runs" -ge 1 ]] || { echo "BENCH_RUNS: a whole number, at least 1" >&2; exit 1; }

# The side being measured runs in the background so that an interrupted run ends it, by its PID,
# before removing the folder it writes to.
child=""
run_side() {
  local status=0
  "$@" &
  child=$!
  wait "$child" || status=$?
  child=""
  return "$status"
}
cleanup() {
  if [[ -n "$child" ]]; then kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/fixture" "$out/served/full/data" "$out/served/delta/data" "$out/served/zsync" \
  "$out/nginx/tmp" "$out/logs"

# The old and the new version, the same for the same size. An archive's shape: entries of a small
# header (magic, number, length, CRC-32) and an incompressible body of 16 KiB to 2 MiB. The new
# version is the old one read back with 20 edits, one in each twentieth of the file, about 1 % of
# the size in all.
echo "== generating a $size_mib MiB archive and its new version"
python3 - "$((size_mib * 1024 * 1024))" "$out/fixture/old.tre" "$out/fixture/new.tre" <<'PY'
import random, struct, sys, zlib

size, old_path, new_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rng = random.Random(20261218)
CHUNK = 1 << 20

def random_bytes(out, length, source):
    while length > 0:
        part = min(length, CHUNK)
        out.write(source.randbytes(part))
        length -= part

with open(old_path, "wb") as old:
    written, number = 0, 0
    while written < size:
        body = rng.randbytes(rng.randint(16 << 10, 2 << 20))
        entry = struct.pack("<4sIII", b"DRVE", number, len(body), zlib.crc32(body)) + body
        entry = entry[: size - written]
        old.write(entry)
        written += len(entry)
        number += 1

kinds = ["overwrite"] * 8 + ["insert"] * 6 + ["delete"] * 6
rng.shuffle(kinds)
span = size // len(kinds)
edits = []
for n, kind in enumerate(kinds):
    length = max(1, int(size / 100 / len(kinds) * rng.uniform(0.5, 1.5)))
    length = min(length, span // 2)
    start = n * span + rng.randrange(0, max(1, span - length))
    edits.append((start, kind, length))

changed = {"overwrite": 0, "insert": 0, "delete": 0}
with open(old_path, "rb") as src, open(new_path, "wb") as dst:
    def copy(length):
        while length > 0:
            data = src.read(min(length, CHUNK))
            if not data:
                break
            dst.write(data)
            length -= len(data)
    for start, kind, length in edits:
        copy(start - src.tell())
        if kind != "delete":
            random_bytes(dst, length, rng)
        if kind != "insert":
            src.seek(length, 1)
        changed[kind] += length
    copy(size)

total = sum(changed.values())
print(f"   {len(edits)} edits, {total / 1024:.0f} KiB ({100 * total / size:.2f} % of the file): "
      + ", ".join(f"{kinds.count(k)} {k}s {v / 1024:.0f} KiB" for k, v in changed.items()))
PY
file_bytes=$(stat -c %s "$out/fixture/new.tre")
new_md5=$(md5sum "$out/fixture/new.tre" | cut -d' ' -f1)
echo "   old $(stat -c %s "$out/fixture/old.tre") bytes, new $file_bytes bytes"

# One copy of the new version under each location, as hard links. nginx's start-up probe fetches
# the first file served.md5 names: a small one, not the archive at the capped rate.
for side in full delta; do ln "$out/fixture/new.tre" "$out/served/$side/$name"; done
ln "$out/fixture/new.tre" "$out/served/zsync/${name##*/}"
echo ok > "$out/served/probe.txt"
(cd "$out/served" && md5sum probe.txt) > "$out/served.md5"

echo "== manifests, block indexes and zsync's control file"
base="http://127.0.0.1:$port"
"$tool" build "$out/served/full" --base-url "$base/full" --output "$out/full.json" 2> "$out/logs/tool-full.err" ||
  { cat "$out/logs/tool-full.err" >&2; exit 1; }
# The indexes are written beside the files, as an admin publishes them.
"$tool" build "$out/served/delta" --base-url "$base/delta" --output "$out/delta.json" \
  --blocks "$out/served/delta" 2> "$out/logs/tool-delta.err" ||
  { cat "$out/logs/tool-delta.err" >&2; exit 1; }
[[ -f "$out/served/delta/$name.blocks" ]] || { echo "no block index was written for $name" >&2; exit 1; }
[[ ! -e "$out/served/full/$name.blocks" ]] || { echo "the full side must have no block index" >&2; exit 1; }
(cd "$out/served/zsync" && zsyncmake -Z -u "${name##*/}" -o "${name##*/}.zsync" "${name##*/}") \
  > "$out/logs/zsyncmake.out" 2>&1 || { cat "$out/logs/zsyncmake.out" >&2; exit 1; }
index_bytes=$(stat -c %s "$out/served/delta/$name.blocks")
control_bytes=$(stat -c %s "$out/served/zsync/${name##*/}.zsync")

echo "== starting nginx on 127.0.0.1:$port, $rate per transfer"
bench_start_nginx "$out" "$port" "$rate" "$out/logs/access.log"

# A fresh install folder holding a copy of the old version, that copy and the served files warm.
# Every side writes a new GiB. On a virtual machine, memory left free for a few seconds goes back
# to the host, and writing into it again costs seconds of the host's page faults that a real
# machine does not have: a scratch file of the archive's size, written and removed just before
# the side starts, gives each side the same memory ready for its pages.
prepare() {
  rm -rf "$out/install-$1" "$out/appdata-$1"
  mkdir -p "$out/install-$1/${2%/*}" "$out/appdata-$1"
  cp "$out/fixture/old.tre" "$out/install-$1/$2"
  sync
  warm "$out/install-$1" "$out/fixture" "$out/served"
  head -c "$file_bytes" /dev/zero > "$out/scratch"
  rm -f "$out/scratch"
}

# check SIDE RESULT: the result must be the new version; the install folder goes afterwards.
check() {
  local got
  got=$(md5sum "$2" | cut -d' ' -f1)
  [[ "$got" == "$new_md5" ]] || { echo "$1: the result's MD5 is $got, not the new version's $new_md5" >&2; exit 1; }
  echo "   MD5 matches the new version"
  rm -rf "$out/install-$1" "$out/appdata-$1"
}

# driver_side SIDE: one run of the driver from a fresh copy of the old version.
driver_side() {
  local side=$1 status=0 start
  prepare "$side" "$name"
  echo "== $side: driver"
  start=$(now)
  SYNC_DRIVER_APP_DATA="$out/appdata-$side" run_side "$driver" "$out/install-$side" "$out/$side.json" \
    > "$out/logs/$side.out" 2> "$out/logs/$side.err" || status=$?
  seconds[$side]=$(best "${seconds[$side]:-}" "$(elapsed "$start" "$(now)")")
  grep '^driver:' "$out/logs/$side.err" || true
  if [[ "$status" != 0 ]]; then
    echo "$side: the driver ended with status $status" >&2
    tail -n 20 "$out/logs/$side.out" "$out/logs/$side.err" >&2
    exit 1
  fi
  # The run's own account of the file: what it found, reused and fetched, and how long it took.
  grep -E 'found in the old file|Rebuilt|No block reuse' "$out/logs/$side.out" | sed 's/^/   /' || true
  check "$side" "$out/install-$side/$name"
}

zsync_side() {
  local status=0 start
  prepare zsync "$name"
  echo "== zsync: seeded with the old copy"
  start=$(now)
  run_side env -C "$out/install-zsync" zsync -q -i "$name" -o "${name##*/}" "$base/zsync/${name##*/}.zsync" \
    > "$out/logs/zsync.out" 2>&1 || status=$?
  seconds[zsync]=$(best "${seconds[zsync]:-}" "$(elapsed "$start" "$(now)")")
  if [[ "$status" != 0 ]]; then
    echo "zsync ended with status $status" >&2
    tail -n 20 "$out/logs/zsync.out" >&2
    exit 1
  fi
  check zsync "$out/install-zsync/${name##*/}"
}

# The full transfer is bound by the line and runs once; the two others, bound by the processor
# and the disk, run BENCH_RUNS times in turn and count their best time.
declare -A seconds runs_of=([full]=1 [delta]=$runs [zsync]=$runs)
driver_side full
for _ in $(seq "$runs"); do
  driver_side delta
  zsync_side
done

# Stopping nginx writes out every line of its log before the sums.
bench_stop_nginx "$out"
declare -A bytes requests
for side in full delta zsync; do
  # Per run: every run of a side fetches the same.
  read -r "bytes[$side]" "requests[$side]" < <(awk -v p="/$side/" -v runs="${runs_of[$side]}" \
    'index($1, p) == 1 { sum += $3; n++ } END { printf "%d %d\n", sum / runs, n / runs }' \
    "$out/logs/access.log")
done

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "not met") }'; }

echo
echo "== results (a $size_mib MiB archive, about 1 % changed in 20 places; nginx $rate per transfer;"
echo "   best of $runs for delta and zsync, bytes and requests per run)"
printf '%-8s %14s %11s %10s %9s\n' side "fetched MiB" "% of file" "time s" requests
for side in full delta zsync; do
  printf '%-8s %14s %10s%% %10s %9s\n' "$side" "$(mib "${bytes[$side]}")" \
    "$(awk -v b="${bytes[$side]}" -v f="$file_bytes" 'BEGIN { printf "%.1f", 100 * b / f }')" \
    "${seconds[$side]}" "${requests[$side]}"
done
echo
time_ratio=$(share "${seconds[delta]}" "${seconds[full]}")
bytes_ratio=$(share "${bytes[delta]}" "$file_bytes")
zsync_ratio=$(share "${bytes[delta]}" "${bytes[zsync]}")
printf '%-32s %8s   (goal <= 0.100: %s)\n' "delta time / full time" "$time_ratio" "$(goal "$time_ratio" 0.1)"
printf '%-32s %8s   (goal <= 0.030: %s)\n' "delta bytes / file size" "$bytes_ratio" "$(goal "$bytes_ratio" 0.03)"
printf '%-32s %8s   (goal <= 1.000: %s)\n' "delta bytes / zsync bytes" "$zsync_ratio" "$(goal "$zsync_ratio" 1)"
per_gib() { awk -v b="$1" -v f="$file_bytes" 'BEGIN { printf "%.1f", b / 1024 / (f / 1073741824) }'; }
printf '%-32s %8s KiB (zsync control file: %s KiB per GiB)\n' "block index per GiB" \
  "$(per_gib "$index_bytes")" "$(per_gib "$control_bytes")"
