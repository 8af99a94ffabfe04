#!/usr/bin/env bash
# What the manifest signature check adds to fetch_manifest: a manifest of 20,000 entries (about
# 3.5 MB) served by nginx, fetched without a key, then with a key and minisign's pre-hashed ("ED")
# and legacy ("Ed") signatures, best of several runs each; then the check alone, without the
# network.
#
# Settings (environment): BENCH_ENTRIES (default 20000), BENCH_RUNS (default 20), BENCH_PORT,
# MANIFEST_FETCH_DRIVER (path of the built bench/manifest_fetch_driver). Needs minisign and nginx;
# everything generated lives in a temporary folder removed at the end.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
driver="${MANIFEST_FETCH_DRIVER:-${DROVANTA_BUILD_DIR:-$root/build}/bench/manifest_fetch_driver}"
source "$here/common.sh"

entries="${BENCH_ENTRIES:-20000}"
runs="${BENCH_RUNS:-20}"
port="${BENCH_PORT:-$((20000 + RANDOM % 20000))}"

bench_need_tools /usr/sbin/nginx curl md5sum minisign python3
bench_need_target driver "$driver" manifest_fetch_driver

out="$(mktemp -d)"
cleanup() {
  bench_stop_nginx "$out"
  rm -rf "$out"
}
trap cleanup EXIT

# The same manifest twice: signed pre-hashed under tre/, legacy under legacy/tre/.
mkdir -p "$out/served/tre" "$out/served/legacy/tre"
python3 - "$entries" "$out/served/tre/required-files.json" <<'PY'
import json, random, sys
count, target = int(sys.argv[1]), sys.argv[2]
rng = random.Random(7)
entries = [{"name": f"data\\sub{i % 40:02d}\\asset_{i:05d}_{rng.randrange(16**6):06x}.tre",
            "url": f"http://files.example.org/tre/data/sub{i % 40:02d}/asset_{i:05d}.tre",
            "md5": f"{rng.getrandbits(128):032x}", "size": rng.randrange(1, 1 << 30)}
           for i in range(count)]
json.dump(entries, open(target, "w"))
PY
cp "$out/served/tre/required-files.json" "$out/served/legacy/tre/"
minisign -G -W -p "$out/bench.pub" -s "$out/bench.key" >/dev/null
minisign -S -s "$out/bench.key" -m "$out/served/tre/required-files.json" -t "bench" >/dev/null
minisign -S -l -s "$out/bench.key" -m "$out/served/legacy/tre/required-files.json" -t "bench" \
  >/dev/null
key="$(sed -n 2p "$out/bench.pub")"
(cd "$out/served" && md5sum tre/required-files.json) >"$out/served.md5"  # nginx's start probe

bench_start_nginx "$out" "$port"
url="http://127.0.0.1:$port/tre/required-files.json"
legacy_url="http://127.0.0.1:$port/legacy/tre/required-files.json"
echo "manifest: $entries entries, $(stat -c %s "$out/served/tre/required-files.json") bytes;" \
  "best and median of $runs rounds; ED: minisign's pre-hashed signature (tre/), Ed: its legacy" \
  "one (legacy/tre/)"

"$driver" "$runs" "$key" "$url" "$legacy_url" | tee "$out/times.txt"
best() { grep -F "$1: best" "$out/times.txt" | sed -E 's/.*best ([0-9.]+) ms.*/\1/'; }
awk -v a="$(best "no key")" -v b="$(best "key, $url")" -v c="$(best "key, $legacy_url")" \
  'BEGIN { printf "added by the check (best): pre-hashed %+.2f ms, legacy %+.2f ms\n", b - a, c - a }'
for dir in tre legacy/tre; do
  "$driver" --verify "$runs" "$key" "$out/served/$dir/required-files.json" \
    "$out/served/$dir/required-files.json.minisig" | sed "s|$out/served/||"
done
