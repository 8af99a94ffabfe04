#!/usr/bin/env bash
# Makes the release packages in dist/: the Debian package drovanta-launcher_<version>_amd64.deb
# (a release build in build-package/, or $DROVANTA_PACKAGE_BUILD_DIR, packed by CPack), checked by
# desktop-file-validate, appstreamcli and lintian; then the Windows installer through
# scripts/windows-package.sh where that script is present. Extra arguments go to cmake.
# A build whose file server, maintainer or homepage is still a placeholder (a loopback address,
# example.com) is refused before it is built, unless --test-build says the packages are for tests
# only; they are then made with a loud warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/release-settings.sh"
cmake_args=()
for argument in "$@"; do
  if [[ $argument == --test-build ]]; then
    export DROVANTA_PACKAGE_TEST_BUILD=1
  else
    cmake_args+=("$argument")
  fi
done
build=${DROVANTA_PACKAGE_BUILD_DIR:-$root/build-package}
dist=$root/dist

"$root/scripts/install-deps.sh"

generator=()
command -v ninja >/dev/null && [[ ! -f "$build/CMakeCache.txt" ]] && generator=(-G Ninja)
# Hardened as Debian builds its own packages; installing builds only what the package holds.
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DDROVANTA_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DDROVANTA_UPDATES_BY_PACKAGE_MANAGER=ON \
  "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_C_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro,-z,now" "${cmake_args[@]}" >/dev/null
drovanta_require_release_settings package.sh "$build/CMakeCache.txt" \
  DROVANTA_FILE_SERVER DROVANTA_PACKAGE_MAINTAINER DROVANTA_HOMEPAGE
cmake --build "$build" --parallel "$(nproc)" \
  --target drovanta-launcher drovanta-manifest drovanta_man_pages

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages" >/dev/null)
debs=("$build"/packages/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "cpack made no single .deb" >&2; exit 1; }

desktop-file-validate "$root/data/drovanta-launcher.desktop"
appstreamcli validate --no-net "$build"/generated/*.metainfo.xml
# The tags left are explained in README.md (Packages); any other fails the run.
lintian --fail-on error,warning "${debs[0]}"

mkdir -p "$dist"
cp "${debs[0]}" "$dist/"
echo "Debian package: $dist/$(basename "${debs[0]}")"

if [[ -x "$root/scripts/windows-package.sh" ]]; then
  # The same settings for the Windows build (its file server above all).
  DROVANTA_DIST_DIR="$dist" "$root/scripts/windows-package.sh" "${cmake_args[@]}"
fi
