#!/usr/bin/env bash
# The Debian package, installed by dpkg into a scratch root with a dpkg database of its own
# (never the machine's): its files land where they belong, the installed launcher starts under
# Xvfb as far as the page's first command, and a purge leaves nothing of it behind.
#
#   package_test.sh BUILD_DIR      packs the build with cpack first
#   package_test.sh --deb FILE     tests a package made already (e.g. by scripts/package.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ ${1:-} == --deb ]]; then
  deb=$2
else
  (cd "$1" && cpack -G DEB -B "$scratch/cpack" >/dev/null)
  deb=$(echo "$scratch"/cpack/*.deb)
fi
[[ -f $deb ]] || fail "no package: $deb"
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "drovanta-launcher_${version}_amd64.deb" ]] || fail "package file name $deb"

# An empty system as dpkg sees it; its log stays in the scratch folder too.
target=$scratch/root
admin=$target/var/lib/dpkg
mkdir -p "$admin"/{info,updates,triggers,alternatives}
touch "$admin/status" "$admin/available"
dpkg_here=(dpkg --root="$target" --log="$scratch/dpkg.log" --force-not-root --force-depends)
"${dpkg_here[@]}" --install "$deb" >"$scratch/install.txt" 2>&1 || {
  cat "$scratch/install.txt" >&2
  fail "dpkg --install"
}
[[ $(dpkg-query --admindir="$admin" -W -f='${Status} ${Version}' drovanta-launcher) == \
   "install ok installed $version" ]] || fail "not installed in the scratch database"

for file in usr/bin/drovanta-launcher usr/bin/drovanta-manifest; do
  [[ -x $target/$file ]] || fail "$file is not an installed program"
done
for file in usr/share/applications/drovanta-launcher.desktop \
    usr/share/metainfo/com.admin.DrovantaLauncher.metainfo.xml \
    usr/share/doc/drovanta-launcher/changelog.gz usr/share/doc/drovanta-launcher/copyright \
    usr/share/man/man1/drovanta-launcher.1.gz usr/share/man/man1/drovanta-manifest.1.gz; do
  [[ -s $target/$file ]] || fail "$file is missing"
done
# The copyright file is LICENSE in Debian's machine-readable form.
copyright=$target/usr/share/doc/drovanta-launcher/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: no format line"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$root/LICENSE")" "$copyright" ||
  fail "copyright: not LICENSE's holder"
grep -qx 'License: Expat' "$copyright" || fail "copyright: no Expat licence"
diff <(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//') \
     <(sed '1,/^Copyright (c)/d' "$root/LICENSE" | sed '1{/^$/d}') >/dev/null ||
  fail "copyright: the licence text is not LICENSE's"
for size in 32 128 256; do
  icon=$target/usr/share/icons/hicolor/${size}x${size}/apps/drovanta-launcher.png
  [[ $(file -b "$icon") == "PNG image data, $size x $size,"* ]] || fail "icon $size: $(file -b "$icon")"
done
desktop-file-validate "$target/usr/share/applications/drovanta-launcher.desktop"
appstreamcli validate --no-net "$target/usr/share/metainfo/com.admin.DrovantaLauncher.metainfo.xml" \
  >/dev/null || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" \
  "$target/usr/share/metainfo/com.admin.DrovantaLauncher.metainfo.xml" || fail "metainfo release"
# What dpkg lists as the package's is exactly what the package carries.
diff <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort) \
     <(dpkg-query --admindir="$admin" -L drovanta-launcher | while read -r p; do
         [[ -d $target$p ]] || echo "$p"; done | sort) || fail "dpkg's file list"

[[ $("$target/usr/bin/drovanta-launcher" --version) == "drovanta-launcher $version" ]] ||
  fail "installed launcher --version"
[[ $("$target/usr/bin/drovanta-manifest" --version) == "drovanta-manifest $version" ]] ||
  fail "installed manifest tool --version"

# The installed launcher under Xvfb, with a home of its own holding a settings file, so the
# page's first command (reading the settings) logs a line.
home=$scratch/home
data=$home/.local/share/com.admin.DrovantaLauncher
mkdir -p "$data"
printf '{\n  "install_directory": "%s/Games/Drovanta"\n}\n' "$home" >"$data/launcher_config.json"
source "$root/scripts/lib/xvfb.sh"
start_xvfb
pids+=("$XVFB_PID")
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_CACHE_HOME=$home/.cache DROVANTA_FILE_SERVER=127.0.0.1:9 \
  "$target/usr/bin/drovanta-launcher" >"$scratch/launcher.out" 2>"$scratch/launcher.err" &
launcher=$!
pids=("$launcher" "${pids[@]}")
for _ in $(seq 600); do
  grep -q '^Loaded config from' "$scratch/launcher.out" && break
  kill -0 "$launcher" 2>/dev/null || break
  sleep 0.1
done
grep -q '^Loaded config from' "$scratch/launcher.out" || {
  cat "$scratch/launcher.out" "$scratch/launcher.err" >&2
  fail "the installed launcher's page sent no first command"
}
[[ $(head -n1 "$scratch/launcher.out") == \
   "Starting Drovanta Launcher $version (com.admin.DrovantaLauncher)" ]] || fail "start-up line"
kill "$launcher"
wait "$launcher" 2>/dev/null || true
pids=("${pids[@]:1}")

"${dpkg_here[@]}" --purge drovanta-launcher >"$scratch/purge.txt" 2>&1 || {
  cat "$scratch/purge.txt" >&2
  fail "dpkg --purge"
}
# Only dpkg's own database may remain, and it no longer knows the package.
left=$(cd "$target" && find . -mindepth 1 ! -path './var' ! -path './var/lib' \
  ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
[[ -z $left ]] || fail "left after the purge: $left"
! dpkg-query --admindir="$admin" -W drovanta-launcher >/dev/null 2>&1 ||
  fail "the database still knows the package"
! compgen -G "$admin/info/drovanta-launcher.*" >/dev/null || fail "the package's records remain"
echo "package test passed: $(basename "$deb")"
