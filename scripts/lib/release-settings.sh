# Sourced by the package scripts (bash). A release package must not send players to a
# developer's machine or to the example addresses the build defaults to: the settings a build
# was configured with are read back from its CMakeCache.txt before anything is packed.
#
# drovanta_placeholder_settings CACHE NAME... prints "NAME = value" for each setting that is
# empty, a loopback address (127.x, localhost, [::1]) or on example.com/.org/.net.
# drovanta_require_release_settings SCRIPT CACHE NAME... returns 0 when none is, else prints a
# banner on standard error and returns 1; with DROVANTA_PACKAGE_TEST_BUILD=1 it prints the banner
# as a warning and returns 0 (a package for tests only).
drovanta_placeholder_settings() {
  local cache=$1 name value
  shift
  for name in "$@"; do
    value=$(sed -n "s/^$name:[A-Z]*=//p" "$cache" 2>/dev/null | head -n1)
    if [[ -z $value ]] ||
       [[ $value =~ (^|[/@.:\<[:space:]])(localhost|127\.[0-9.]+|\[::1\]|example\.(com|org|net))([]:/\>[:space:]]|$) ]]; then
      echo "$name = ${value:-(empty)}"
    fi
  done
}

drovanta_require_release_settings() {
  local script=$1 cache=$2 found
  shift 2
  found=$(drovanta_placeholder_settings "$cache" "$@")
  [[ -z $found ]] && return 0
  local rule="================================================================================"
  if [[ ${DROVANTA_PACKAGE_TEST_BUILD:-0} == 1 ]]; then
    {
      echo "$rule"
      echo "$script: WARNING: A TEST BUILD. These settings are placeholders:"
      sed 's/^/    /' <<<"$found"
      echo "Players given these packages would reach no game server. Do not publish them."
      echo "$rule"
    } >&2
    return 0
  fi
  {
    echo "$rule"
    echo "$script: REFUSED: the build's settings are placeholders, not a release's:"
    sed 's/^/    /' <<<"$found"
    echo "Set them (e.g. -DDROVANTA_FILE_SERVER=https://files.your-server.org), or make"
    echo "packages for tests only with --test-build (DROVANTA_PACKAGE_TEST_BUILD=1)."
    echo "$rule"
  } >&2
  return 1
}
