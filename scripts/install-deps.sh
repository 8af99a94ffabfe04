#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, from Debian's packages; the page's npm
# packages are installed by the build itself (npm ci). Does nothing when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb imagemagick
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libfmt-dev libbrotli-dev libicu-dev
  libglib2.0-dev glib-networking
  icu-devtools
  libgtest-dev libgmock-dev libcpp-httplib-dev libsodium-dev minisign
  x11-utils fonts-liberation fonts-noto-color-emoji python3 time
  nodejs npm nginx-light openssl aria2 zsync curl clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev xdotool autoconf automake libtool
  lintian desktop-file-utils appstream file
  nsis osslsigncode zip
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# A machine may bring its own Node.js and npm outside Debian's packages; those serve as well.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
# nginx from any Debian flavour will do.
if command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]]; then missing=("${missing[@]/nginx-light/}"); fi
read -r -a missing <<<"${missing[*]}"
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
# Another apt may hold the dpkg lock for a while on a fresh machine: retry rather than fail.
for attempt in 1 2 3 4 5 6 7 8 9 10; do
  if $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
      --no-install-recommends "${missing[@]}"; then
    exit 0
  fi
  echo "apt-get failed (attempt $attempt); retrying in 15 s" >&2
  sleep 15
done
exit 1
