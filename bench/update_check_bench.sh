#!/usr/bin/env bash
# The update check beside a full scan of the same installation, on two file sets served by nginx
# (which sends ETag and Last-Modified and answers a conditional request with 304 by itself):
#   small: BENCH_FILES small files (default 10,000 of 2 to 6 KiB, 4 KiB on average) in 100 folders;
#   sync:  the sync benchmark's set (12 x 128 MiB + 300 small files; BENCH_QUICK=1: 12 x 16 MiB
#          + 100).
# Each set is installed once by the driver (manifest fetched whole, signed with minisign, then the
# download run, which records every file it verified). Then, round after round:
#   (a) the check with nothing changed (one conditional request answered 304, then a look at
#       every file), the comparison alone (record + look, no network), and a full scan (the
#       manifest fetched whole and every file read for its MD5, all valid);
#   (b) after BENCH_CHANGED files (default 3) got new content on the server and a new signed
#       manifest: the check, the comparison alone, and the full scan of the installed set (over
#       the old manifest, kept on the server under old/).
# Before each check the app data folder is put back as the install left it, so every check
# starts from the same record and cached manifest. Page caches are warm: the set is read whole
# before each round. The times are the driver's own, around the call (no process start).
#
# Settings (environment): BENCH_SETS (default "small sync"), BENCH_FILES, BENCH_FILE_KIB (mean
# size), BENCH_CHANGED, BENCH_RUNS (rounds; default 7), BENCH_BIG_COUNT, BENCH_BIG_MIB,
# BENCH_SMALL_COUNT, BENCH_QUICK, BENCH_PORT (the first set's; the next takes the one after),
# UPDATE_CHECK_DRIVER (path of the built bench/update_check_driver). Needs nginx and minisign.
# Everything generated lives in bench/out/ and is deleted at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="$here/out"
driver="${UPDATE_CHECK_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/update_check_driver}"
source "$here/common.sh"

sets="${BENCH_SETS:-small sync}"
files="${BENCH_FILES:-10000}"
file_kib="${BENCH_FILE_KIB:-4}"
changed="${BENCH_CHANGED:-3}"
runs="${BENCH_RUNS:-7}"
if [[ "${BENCH_QUICK:-0}" == 1 ]]; then
  big_count="${BENCH_BIG_COUNT:-12}"; big_mib="${BENCH_BIG_MIB:-16}"; small_count="${BENCH_SMALL_COUNT:-100}"
else
  big_count="${BENCH_BIG_COUNT:-12}"; big_mib="${BENCH_BIG_MIB:-128}"; small_count="${BENCH_SMALL_COUNT:-300}"
fi
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl md5sum minisign python3
bench_need_target driver "$driver" update_check_driver

set_dir=""
cleanup() {
  if [[ -n "$set_dir" ]]; then bench_stop_nginx "$set_dir"; fi
  rm -rf "$out"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out"

# One signing key for every manifest, handed to the driver as the launcher's built-in key is.
minisign -G -W -p "$out/bench.pub" -s "$out/bench.key" >/dev/null
export UPDATE_CHECK_DRIVER_KEY
UPDATE_CHECK_DRIVER_KEY="$(sed -n 2p "$out/bench.pub")"

# field NAME FILE: NAME's value on the driver's summary line in FILE.
field() { grep '^driver:' "$2" | tail -1 | sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

# stats FILE: "median (min-max)" of the numbers in FILE, one a line.
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f (%.1f-%.1f)", m, v[1], v[NR] }'
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# driver_run NAME MODE APP_DATA MANIFEST: runs the driver over the set's installation, its output
# in logs/NAME.*; ends the script when it fails.
driver_run() {
  local name=$1 mode=$2 app_data=$3 manifest=$4
  if ! "$driver" "$mode" "$app_data" "$set_dir/install" "$manifest" \
    > "$set_dir/logs/$name.out" 2> "$set_dir/logs/$name.err"; then
    echo "driver $mode failed:" >&2
    tail -n 20 "$set_dir/logs/$name.out" "$set_dir/logs/$name.err" >&2
    exit 1
  fi
}

# expect_files NAME COUNT: the check or comparison in logs/NAME.err found COUNT files to download.
expect_files() {
  local found
  found=$(field files "$set_dir/logs/$1.err")
  [[ "$found" == "$2" ]] || { echo "$1: expected $2 files to download, found $found" >&2; exit 1; }
}

# publish MANIFEST DIR: the manifest as DIR/required-files.json with its minisign signature.
publish() {
  mkdir -p "$2"
  cp "$1" "$2/required-files.json"
  minisign -S -s "$out/bench.key" -m "$2/required-files.json" -t bench >/dev/null
}

# log_bytes FROM_LINE: "requests, bytes the client sent, bytes nginx sent" for the access log's
# lines after FROM_LINE.
log_bytes() {
  tail -n "+$(($1 + 1))" "$set_dir/access.log" |
    awk '{ n++; down += $3; up += $4 } END { printf "%d request(s), %d B sent by the driver, %d B answered", n, up, down }'
}
log_lines() { wc -l < "$set_dir/access.log"; }

# make_small_set DIR: BENCH_FILES files of BENCH_FILE_KIB/2 to 3*BENCH_FILE_KIB/2 KiB in 100 folders.
make_small_set() {
  python3 - "$1/served" "$files" "$file_kib" <<'PY'
import os, sys
root, count, kib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    folder = f"{root}/data/pack{i % 100:02d}"
    os.makedirs(folder, exist_ok=True)
    size = kib * 512 + (i * 7919) % (kib * 1024)
    with open(f"{folder}/asset_{i:05d}.dat", "wb") as f:
        f.write(os.urandom(size))
PY
}

# change_files DIR: new content, of the same size, for BENCH_CHANGED files spread over the
# manifest from its first entry on (in the sync set, an archive), and the manifest with their new
# MD5s; prints the bytes changed.
change_files() {
  python3 - "$1/manifest.json" "$1/served" "$changed" <<'PY'
import hashlib, json, os, sys
from urllib.parse import urlsplit
manifest, served, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
entries = json.load(open(manifest))
total = 0
for k in range(count):
    entry = entries[k * len(entries) // count]
    path = os.path.join(served, urlsplit(entry["url"]).path.lstrip("/"))
    body = os.urandom(entry["size"])
    with open(path + ".new", "wb") as f:
        f.write(body)
    os.replace(path + ".new", path)
    entry["md5"] = hashlib.md5(body).hexdigest()
    total += entry["size"]
json.dump(entries, open(manifest, "w"))
print(total)
PY
}

results=()

run_set() {
  local name=$1 set_port=$2 round url old_url mib count install_s check_log change_bytes wire_a wire_b
  set_dir="$out/$name"
  mkdir -p "$set_dir/served" "$set_dir/logs"
  if [[ "$name" == small ]]; then
    echo "== $name set: generating $files files of about $file_kib KiB"
    make_small_set "$set_dir"
  elif [[ "$name" == sync ]]; then
    echo "== $name set: generating $big_count x $big_mib MiB + $small_count small files"
    bench_make_files "$set_dir" "$big_count" "$big_mib" "$small_count"
  else
    echo "unknown set: $name (small or sync)" >&2
    exit 1
  fi
  bench_write_manifest "$set_dir" "$set_port"
  count=$(wc -l < "$set_dir/served.md5")
  mib=$(du -sm --apparent-size "$set_dir/served" | cut -f1)
  publish "$set_dir/manifest.json" "$set_dir/served/tre"
  bench_start_nginx "$set_dir" "$set_port" "" "$set_dir/access.log"
  url="http://127.0.0.1:$set_port/tre/required-files.json"
  old_url="http://127.0.0.1:$set_port/old/tre/required-files.json"

  echo "== $name set: install ($count files, $mib MiB)"
  sync
  local start
  start=$(now)
  check_log=$(log_lines)
  driver_run install install "$set_dir/appdata" "$url"
  install_s=$(elapsed "$start" "$(now)")
  local manifest_fetch
  manifest_fetch=$(tail -n "+$((check_log + 1))" "$set_dir/access.log" |
    awk '$1 == "/tre/required-files.json" || $1 == "/tre/required-files.json.minisig" { b[$1] = $3 }
         END { printf "%d B + signature %d B", b["/tre/required-files.json"], b["/tre/required-files.json.minisig"] }')
  cp -a "$set_dir/appdata" "$set_dir/appdata.installed"
  cp -a "$set_dir/appdata" "$set_dir/appdata.scan"

  local phase label
  for phase in a b; do
    if [[ "$phase" == b ]]; then
      # The installed version stays on the server under old/ for the scan; the new one replaces it.
      mkdir -p "$set_dir/served/old"
      cp -a "$set_dir/served/tre" "$set_dir/served/old/"
      sleep 1  # a new Last-Modified second for the new manifest, whatever its size
      change_bytes=$(change_files "$set_dir")
      publish "$set_dir/manifest.json" "$set_dir/served/tre"
    fi
    : > "$set_dir/check.$phase"; : > "$set_dir/compare.$phase"; : > "$set_dir/scan.$phase"
    : > "$set_dir/ratio.$phase"; : > "$set_dir/record.$phase"; : > "$set_dir/look.$phase"
    for round in $(seq "$runs"); do
      echo "== $name set ($phase): round $round of $runs"
      warm "$set_dir/install" "$set_dir/appdata.installed" "$set_dir/appdata.scan"
      rm -rf "$set_dir/appdata"
      cp -a "$set_dir/appdata.installed" "$set_dir/appdata"
      check_log=$(log_lines)
      driver_run "check-$phase" check "$set_dir/appdata" "$url"
      if [[ "$round" == 1 ]]; then
        printf -v "wire_$phase" '%s' "$(log_bytes "$check_log")"
      fi
      expect_files "check-$phase" "$([[ $phase == a ]] && echo 0 || echo "$changed")"
      field check_ms "$set_dir/logs/check-$phase.err" >> "$set_dir/check.$phase"

      driver_run "compare-$phase" compare "$set_dir/appdata" "$set_dir/manifest.json"
      expect_files "compare-$phase" "$([[ $phase == a ]] && echo 0 || echo "$changed")"
      field compare_ms "$set_dir/logs/compare-$phase.err" >> "$set_dir/compare.$phase"
      field record_ms "$set_dir/logs/compare-$phase.err" >> "$set_dir/record.$phase"
      field look_ms "$set_dir/logs/compare-$phase.err" >> "$set_dir/look.$phase"

      driver_run "scan-$phase" scan "$set_dir/appdata.scan" "$([[ $phase == a ]] && echo "$url" || echo "$old_url")"
      grep -q "All files are already valid!" "$set_dir/logs/scan-$phase.out" ||
        { echo "the scan found damage" >&2; exit 1; }
      field total_ms "$set_dir/logs/scan-$phase.err" >> "$set_dir/scan.$phase"
      ratio "$(tail -1 "$set_dir/scan.$phase")" "$(tail -1 "$set_dir/check.$phase")" >> "$set_dir/ratio.$phase"
    done
  done

  label="$name set: $count files, $mib MiB"
  results+=("$(
    echo "== $label; install ${install_s} s; page cache warm; ms, median (min-max) of $runs rounds"
    printf '   %-58s %s\n' "(a) check, nothing changed" "$(stats "$set_dir/check.a")"
    printf '   %-58s %s\n' "    the comparison alone (record + a look at each file)" "$(stats "$set_dir/compare.a")"
    printf '   %-58s %s\n' "      of which reading the record" "$(stats "$set_dir/record.a")"
    printf '   %-58s %s\n' "      of which the look at each file" "$(stats "$set_dir/look.a")"
    printf '   %-58s %s\n' "(c) full scan (manifest fetched whole + every MD5)" "$(stats "$set_dir/scan.a")"
    printf '   %-58s %s\n' "    scan / check (a), median of the rounds' ratios" "$(median "$set_dir/ratio.a")"
    printf '   %-58s %s\n' "(b) check, $changed changed on the server ($change_bytes B)" "$(stats "$set_dir/check.b")"
    printf '   %-58s %s\n' "    the comparison alone" "$(stats "$set_dir/compare.b")"
    printf '   %-58s %s\n' "(c) full scan, beside (b)" "$(stats "$set_dir/scan.b")"
    printf '   %-58s %s\n' "    scan / check (b), median of the rounds' ratios" "$(median "$set_dir/ratio.b")"
    printf '   %-58s %s\n' "on the wire, check (a), HTTP" "$wire_a"
    printf '   %-58s %s\n' "on the wire, check (b), HTTP" "$wire_b"
    printf '   %-58s %s\n' "the whole manifest, as install and scan fetch it" "$manifest_fetch"
  )")

  bench_stop_nginx "$set_dir"
  rm -rf "$set_dir"
  set_dir=""
}

for name in $sets; do
  run_set "$name" "$port"
  port=$((port + 1))
done

echo
for result in "${results[@]}"; do echo "$result"; done
