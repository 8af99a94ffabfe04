#!/usr/bin/env bash
# Start-up time and memory of the launcher; see startup_bench.mjs. Build first.
set -euo pipefail
exec node "$(dirname "$0")/startup_bench.mjs" "$@"
