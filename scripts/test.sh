#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test (C++ unit and
# integration tests, page tests, end-to-end tests under Xvfb, fuzz targets for a bounded time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$build"
# Two at a time: the test programs that share the desktop or the machine, the end-to-end tests,
# the page's tests and the heavy entries run alone (RUN_SERIAL, tests/CMakeLists.txt).
ctest --output-on-failure --timeout 900 --parallel 2 "$@"
