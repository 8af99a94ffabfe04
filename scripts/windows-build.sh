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
# The page is built here unless $DROVANTA_WINDOWS_PAGE_DIST names a page build to embed (the
# test run gives the Linux build's: the same Vite build, and page/node_modules is left alone
# while the page's tests may be using it).
page=(-DDROVANTA_BUILD_PAGE=ON -DDROVANTA_PAGE_DIST=)
if [[ -n ${DROVANTA_WINDOWS_PAGE_DIST:-} && -f $DROVANTA_WINDOWS_PAGE_DIST/index.html ]]; then
  page=(-DDROVANTA_BUILD_PAGE=OFF "-DDROVANTA_PAGE_DIST=$DROVANTA_WINDOWS_PAGE_DIST")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DDROVANTA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release "${page[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
echo "built $build/drovanta-launcher.exe"
