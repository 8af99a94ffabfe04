#!/usr/bin/env bash
# Packages the Windows build: for players dist/DrovantaLauncher-Setup-<version>.exe (the NSIS
# installer of packaging/windows/installer.nsi) and dist/DrovantaLauncher-<version>-portable.zip
# (the launcher), and for server admins dist/DrovantaManifestTool-<version>.zip (the manifest
# tool); each with LICENSE.txt. Builds first (scripts/windows-build.sh; extra arguments go to its
# cmake) unless DROVANTA_PACKAGE_NO_BUILD=1. A build whose file server is a placeholder is
# refused unless DROVANTA_PACKAGE_TEST_BUILD=1 (scripts/lib/release-settings.sh). With
# DROVANTA_SIGN_PKCS12 set (scripts/lib/windows-sign.sh) the executables, the uninstaller and
# the installer are signed; without it nothing is signed. DROVANTA_PACKAGE_VERSION and
# DROVANTA_DIST_DIR override the version and the output folder.
# packaging/windows/MicrosoftEdgeWebview2Setup.exe, when an admin placed it there, is embedded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DROVANTA_WINDOWS_BUILD_DIR:-$root/build-windows}
dist=${DROVANTA_DIST_DIR:-$root/dist}
source "$root/scripts/lib/windows-sign.sh"
source "$root/scripts/lib/release-settings.sh"

if [[ ${DROVANTA_PACKAGE_NO_BUILD:-0} != 1 ]]; then
  "$root/scripts/windows-build.sh" "$@"
else
  "$root/scripts/install-deps.sh"
fi
version=${DROVANTA_PACKAGE_VERSION:-$(sed -nE 's/^project\(drovanta_launcher VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")}
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "windows-package: no x.y.z version (got \"$version\")" >&2
  exit 1
fi
for exe in drovanta-launcher.exe drovanta-manifest.exe; do
  [[ -f $build/$exe ]] || { echo "windows-package: $build/$exe is missing; build first" >&2; exit 1; }
done

# The file server the players' launcher was built for must be a real one.
drovanta_require_release_settings windows-package.sh "$build/CMakeCache.txt" DROVANTA_FILE_SERVER

# Signing changes the files: the build's own stay as they are, copies are packaged.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/drovanta-launcher.exe" "$build/drovanta-manifest.exe" "$stage/"
# Windows' own line ends, so that Notepad shows the licence as it is.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
signing=0
if drovanta_signing_configured; then
  signing=1
  drovanta_sign "$stage/drovanta-launcher.exe"
  drovanta_sign "$stage/drovanta-manifest.exe"
else
  echo "windows-package: DROVANTA_SIGN_PKCS12 is not set: nothing is signed" >&2
fi

mkdir -p "$dist"
setup=$dist/DrovantaLauncher-Setup-$version.exe
portable=$dist/DrovantaLauncher-$version-portable.zip
admin_tools=$dist/DrovantaManifestTool-$version.zip

# The build's publisher (DROVANTA_PUBLISHER), so the installer and the executables' version
# records name the same one.
publisher=$(sed -n 's/^DROVANTA_PUBLISHER:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ -z $publisher ]]; then
  echo "windows-package: no DROVANTA_PUBLISHER in $build/CMakeCache.txt; build first" >&2
  exit 1
fi

defines=(-DVERSION="$version" -DLAUNCHER_EXE="$stage/drovanta-launcher.exe"
         -DLICENSE_FILE="$stage/LICENSE.txt" -DOUTFILE="$setup"
         -DICON="$root/data/windows/drovanta-launcher.ico" -DPUBLISHER="$publisher")
# Microsoft's bootstrapper is never part of the project: an admin may place it beside the script
# (or name it in DROVANTA_WEBVIEW2_BOOTSTRAPPER).
bootstrapper=${DROVANTA_WEBVIEW2_BOOTSTRAPPER:-$root/packaging/windows/MicrosoftEdgeWebview2Setup.exe}
if [[ -f $bootstrapper ]]; then
  echo "windows-package: embedding $bootstrapper" >&2
  defines+=(-DWEBVIEW2_BOOTSTRAPPER="$bootstrapper")
fi
if [[ $signing == 1 ]]; then
  defines+=(-DSIGN_COMMAND="\"$root/scripts/lib/windows-sign.sh\"")  # quoted: run by a shell
fi
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$root/packaging/windows/installer.nsi" >&2
[[ $signing == 1 ]] && drovanta_sign "$setup"

rm -f "$portable" "$admin_tools"
(cd "$stage" && zip -q -X -9 "$portable" drovanta-launcher.exe LICENSE.txt)
(cd "$stage" && zip -q -X -9 "$admin_tools" drovanta-manifest.exe LICENSE.txt)

echo "$setup"
echo "$portable"
echo "$admin_tools"
