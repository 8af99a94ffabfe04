#!/usr/bin/env bash
# Cross-builds the Windows launcher (drovanta-launcher.exe, statically linked) and the Windows
# build of the tests into build-windows/ (or $DROVANTA_WINDOWS_BUILD_DIR). The libraries are
# built once from Debian's source packages (scripts/windows-deps.sh) and reused. Extra arguments
# go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_WINDOWS_BUILD_DIR:-$root/build-windows}
"$root/scripts/install-deps.sh"
prefix=$("$root/scripts/windows-deps.sh")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DDROVANTA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
echo "built $build/drovanta-launcher.exe"
