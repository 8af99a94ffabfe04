#!/usr/bin/env bash
# Start-up time and memory of the launcher; see startup_bench.mjs. Build first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
bench_need_tools node Xvfb
exec node "$here/startup_bench.mjs" "$@"
