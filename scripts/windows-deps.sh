#!/usr/bin/env bash
# Builds the libraries of the Windows build, static for x86_64-w64-mingw32, from pinned Debian
# source packages, into a prefix cached on this machine. A prefix whose pins match is reused, so
# only the first run pays for the builds (ICU's chain and the other libraries' chain run side by
# side; the timings of the last build are in <prefix>/BUILD-TIMES).
#
# Prints the prefix on standard output; progress goes to standard error and a log per library to
# the attempt's work/logs/. DROVANTA_WINDOWS_CACHE chooses the cache folder. Builds at once of the
# same prefix wait for each other (a lock per key); each builds in a folder of its own and the
# finished prefix is moved into place in one step (scripts/lib/cached-prefix.sh), so a prefix is
# never used, or built on, half-made. The downloaded sources are kept in <prefix>.sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/cached-prefix.sh"

# Pinned Debian bookworm source versions (the same ones as the Linux build's -dev packages).
# Bump `recipe` when a build option below changes, so the cached prefix is rebuilt.
pins=(
  "brotli=1.0.9-2"
  "curl=7.88.1-10+deb12u15"
  "icu=72.1-3+deb12u1"
  "fmtlib=9.1.0+ds1-2"
  "nlohmann-json3=3.11.2-2"
  "cpp-httplib=0.11.4+ds-1+deb12u1"
  "googletest=1.12.1-0.2"
  "libsodium=1.0.18-1+deb12u1"
)
recipe=5
key=$(printf '%s\n' "${pins[@]}" "recipe=$recipe" | sha256sum | cut -c1-12)
cache=${DROVANTA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drovanta}
prefix=$cache/windows-deps-$key
sources=$prefix.sources
jobs=$(nproc)
# Set for the build by build_all: the attempt's own folder, and where the prefix is installed to
# (DESTDIR + prefix) until it is moved into place.
work=""
stage=""
dest=""

say() { echo "windows-deps: $*" >&2; }

if [[ -f $prefix/.complete ]]; then
  echo "$prefix"
  exit 0
fi

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# apt-get source needs deb-src entries: mirror the machine's own Debian entries.
ensure_source_entries() {
  [[ $(apt-cache showsrc brotli 2>/dev/null) == *Version:* ]] && return 0
  say "adding deb-src entries for the machine's Debian mirrors"
  python3 - <<'PY' | $sudo tee /etc/apt/sources.list.d/drovanta-deb-src.sources >/dev/null
import glob, re
stanzas = []
for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
    for block in open(path).read().split("\n\n"):
        fields = dict(re.findall(r"^(\S+):\s*(.*)$", block, re.M))
        if fields.get("Types", "").split() == ["deb"] and "debian" in fields.get("URIs", ""):
            fields["Types"] = "deb-src"
            stanzas.append("\n".join(f"{k}: {v}" for k, v in fields.items()))
for line in open("/etc/apt/sources.list").read().splitlines() if glob.glob("/etc/apt/sources.list") else []:
    parts = line.split()
    if parts[:1] == ["deb"] and "debian" in line:
        options = [p for p in parts[1:] if p.startswith("[")]
        rest = [p for p in parts[1:] if not p.startswith("[")]
        uri, suite, comps = rest[0], rest[1], rest[2:]
        stanzas.append(f"Types: deb-src\nURIs: {uri}\nSuites: {suite}\nComponents: {' '.join(comps)}")
print("\n\n".join(stanzas))
PY
  $sudo apt-get update -qq
}

# Downloads each pinned source package once (checked against the archive's hashes); every
# attempt unpacks its own copy, as builds change their sources.
fetch_sources() {
  mkdir -p "$sources" "$work/src"
  local pin name version
  for pin in "${pins[@]}"; do
    name=${pin%%=*}
    version=${pin#*=}
    if [[ ! -f $sources/.$name.fetched ]]; then
      say "fetching the source of $pin"
      (cd "$sources" && apt-get source -qq --download-only --only-source "$pin") \
        >"$work/logs/fetch-$name.log" 2>&1 || { cat "$work/logs/fetch-$name.log" >&2; exit 1; }
      touch "$sources/.$name.fetched"
    fi
    (cd "$work/src" && dpkg-source -x "$sources/${name}_${version}.dsc") \
      >"$work/logs/unpack-$name.log" 2>&1 || { cat "$work/logs/unpack-$name.log" >&2; exit 1; }
  done
}

source_dir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -n1; }

toolchain=$root/cmake/mingw-w64-x86_64.cmake
cross_cmake() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DDROVANTA_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" --parallel "$jobs"
  DESTDIR=$stage cmake --install "$build"
}

# Runs one library's build with its output in a log, shown only when it fails.
step() {
  local name=$1
  shift
  [[ -f $work/.$name.done ]] && return 0
  say "building $name"
  local started=$SECONDS
  # Run in the background so that `set -e` holds inside (it is off in a tested command).
  ("$@") >"$work/logs/$name.log" 2>&1 &
  if ! wait $!; then
    tail -n 40 "$work/logs/$name.log" >&2
    say "$name failed; the whole log is $work/logs/$name.log"
    exit 1
  fi
  say "$name built in $((SECONDS - started)) s"
  echo "$name $((SECONDS - started)) s" >>"$work/times"
  touch "$work/.$name.done"
}

build_brotli() {
  cross_cmake "$(source_dir brotli)" "$work/build/brotli" -DBROTLI_DISABLE_TESTS=ON
}

# HTTP and HTTPS only, TLS through the system's Schannel, no OpenSSL.
build_curl() {
  cross_cmake "$(source_dir curl)" "$work/build/curl" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
}

# ICU cross-builds with the tools of a build for this machine. Debian's icu-devtools are those
# tools, of the very version pinned here, so a folder that names them stands in for that build.
icu_host_tools=""  # set by build_all, in the attempt's folder
prepare_icu_host_tools() {
  local version tool
  version=$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || true)
  local pinned
  pinned=$(printf '%s\n' "${pins[@]}" | sed -n 's/^icu=//p')
  if [[ $version != "$pinned" ]]; then
    echo "icu-devtools $pinned is needed (found: ${version:-none})" >&2
    return 1
  fi
  mkdir -p "$icu_host_tools/bin" "$icu_host_tools/lib" "$icu_host_tools/config"
  for tool in escapesrc genbrk genccode gencfu gencmn gencnval gendict gennorm2 genrb gensprep \
    icuexportdata icupkg makeconv pkgdata; do
    ln -sf "$(command -v "$tool" || echo "/usr/sbin/$tool")" "$icu_host_tools/bin/$tool"
  done
  cat >"$icu_host_tools/config/icucross.mk" <<MK
CROSS_ICU_VERSION=${pinned%%-*}
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
  echo 'CURR_FULL_DIR?=$(shell pwd | sed '"'"'s/ /\\ /g'"'"')' >"$icu_host_tools/config/icucross.inc"
}

# The data the launcher uses: the converters with their alias table and the character
# properties; locales, collation, break rules and the rest are left out.
trim_icu_data() {
  local data full icupkg
  data=$(source_dir icu)/source/data/in/icudt72l.dat
  full=$work/icu-full/icudt72l.dat  # icupkg takes the item prefix from the file's name
  mkdir -p "$(dirname "$full")"
  [[ -f $full ]] || cp "$data" "$full"
  icupkg=("$icu_host_tools/bin/icupkg")
  "${icupkg[@]}" -l "$full" >"$work/icu-items.txt"
  grep -Ev '\.cnv$|^cnvalias\.icu$|^(root|res_index|pool)\.res$' "$work/icu-items.txt" \
    >"$work/icu-removed.txt"
  cp "$full" "$data"
  "${icupkg[@]}" -r "$work/icu-removed.txt" "$data"
  ls -l "$full" "$data"
}

build_icu_cross() {
  local source
  source=$(source_dir icu)/source
  mkdir -p "$work/build/icu-cross"
  cd "$work/build/icu-cross"
  "$source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$icu_host_tools" \
    --prefix="$prefix" --enable-static --disable-shared --with-data-packaging=static \
    --disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio \
    --disable-tools CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
    CFLAGS=-O2 CXXFLAGS="-O2 -std=c++17" CPPFLAGS=-DU_STATIC_IMPLEMENTATION
  # Only the common library (converters, properties) and its data: the launcher links nothing else.
  mkdir -p lib bin
  for part in stubdata common data; do make -j"$jobs" -C "$part"; done
  for part in stubdata common data; do make -C "$part" install DESTDIR="$stage"; done
  # The mingw rules name the real data library sicudt.a and install the empty stub as
  # libsicudt.a: put the data in its place.
  cp lib/sicudt.a "$dest/lib/libsicudt.a"
}

# Header-only libraries and the single-header HTTP server of the tests.
install_headers() {
  mkdir -p "$dest/include"
  cp -r "$(source_dir fmtlib)/include/fmt" "$dest/include/"
  cp -r "$(source_dir nlohmann-json3)/single_include/nlohmann" "$dest/include/"
  cp "$(source_dir cpp-httplib)/httplib.h" "$dest/include/"
}

build_googletest() {
  cross_cmake "$(source_dir googletest)" "$work/build/googletest" -Dgtest_disable_pthreads=OFF
}

# Ed25519 signatures and BLAKE2b for the signed manifest. The source package carries no
# generated configure script (Debian runs autoreconf too).
build_libsodium() {
  local source
  source=$(source_dir libsodium)
  (cd "$source" && autoreconf -fi)
  mkdir -p "$work/build/libsodium"
  cd "$work/build/libsodium"
  "$source/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
    --disable-shared --enable-static --disable-dependency-tracking \
    CC=x86_64-w64-mingw32-gcc-posix CFLAGS=-O2
  make -j"$jobs"
  make install DESTDIR="$stage"
}

# The whole build, run by drovanta_cached_prefix under the key's lock: STAGE is the DESTDIR the
# prefix is installed into, WORK the attempt's own folder.
build_all() {
  stage=$1
  work=$2
  dest=$stage$prefix
  icu_host_tools=$work/build/icu-host-tools
  ensure_source_entries
  mkdir -p "$work/logs" "$dest"
  fetch_sources
  # Two chains side by side: ICU's is the long one and its configure steps use one core.
  (
    step icu-host-tools prepare_icu_host_tools
    step icu-data trim_icu_data
    step icu-cross build_icu_cross
  ) &
  local icu_chain=$!
  (
    step headers install_headers
    step brotli build_brotli
    step curl build_curl
    step googletest build_googletest
    step libsodium build_libsodium
  ) &
  local other_chain=$!
  wait "$icu_chain" || { kill "$other_chain" 2>/dev/null; wait "$other_chain"; exit 1; }
  wait "$other_chain" || exit 1
  cp "$work/times" "$dest/BUILD-TIMES"
  printf '%s\n' "${pins[@]}" >"$dest/PINS"
  say "libraries ready; moving them into $prefix"
}

drovanta_cached_prefix "$prefix" build_all
