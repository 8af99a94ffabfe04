# Sourced by scripts/windows-test.sh (bash): the Windows tests' wine prefix.
#
# `wineboot --init` costs about a minute and 700 MB, so a booted prefix is made once per machine
# and wine version, beside the Windows libraries (scripts/lib/cached-prefix.sh: a lock, a folder
# of its own, one rename), and never run in: each test run gets a copy of its own, since tests
# write into it (installs, app data, registry), and nothing of one run reaches the next.
#
# drovanta_wine_template prints the cached prefix, making it when missing. DROVANTA_WINDOWS_CACHE
# chooses the cache folder, as for the libraries.
# drovanta_fresh_wine_prefix DEST replaces DEST by a copy of that prefix.
source "$(dirname "${BASH_SOURCE[0]}")/cached-prefix.sh"

# What the prefix is made with; bump `recipe` when it changes, so the cached one is made anew.
DROVANTA_WINE_OVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts

drovanta_wine_template() {
  local recipe=1 version key cache
  version=$(wine --version 2>/dev/null) || return 1
  key=$(printf '%s\n' "$version" "overrides=$DROVANTA_WINE_OVERRIDES" "recipe=$recipe" |
    sha256sum | cut -c1-12)
  cache=${DROVANTA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/drovanta}
  # Seen by the build step below, which runs inside.
  local _drovanta_wine_template=$cache/wineprefix-$key
  drovanta_cached_prefix "$_drovanta_wine_template" _drovanta_make_wine_prefix
}

# The build step for drovanta_cached_prefix: boots a new prefix at STAGE/<final place> with a
# wineserver of its own, which ends once wine's services are idle and saves the registry then.
_drovanta_make_wine_prefix() {
  local stage=$1 work=$2
  local staged=$stage$_drovanta_wine_template server status=0
  mkdir -p "$staged"
  export WINEPREFIX=$staged WINEDEBUG=-all
  # No menu entries for this machine's desktop from the prefix's own programs.
  export WINEDLLOVERRIDES="$DROVANTA_WINE_OVERRIDES;winemenubuilder.exe=d"
  echo "wine prefix: making $_drovanta_wine_template ($(wine --version 2>/dev/null))" >&2
  wineserver -f >"$work/wineserver.log" 2>&1 &
  server=$!
  timeout 900 wine wineboot --init >"$work/wineboot.log" 2>&1 </dev/null || status=$?
  if ((status != 0)); then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "wine prefix: wineboot --init failed (exit $status); see $work/wineboot.log" >&2
    return 1
  fi
  # The server ends a few seconds after the last program; until then the registry is unsaved.
  local waited=0
  while kill -0 "$server" 2>/dev/null && ((waited < 1200)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$server" 2>/dev/null; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    echo "wine prefix: the prefix's programs did not end; see $work" >&2
    return 1
  fi
  wait "$server" 2>/dev/null || true
  [[ -f $staged/system.reg && -f $staged/user.reg ]] || {
    echo "wine prefix: wineboot made no registry" >&2
    return 1
  }
  # Debian's wine names the server's socket folder here; each copy makes its own.
  rm -f "$staged/wineserver"
}

drovanta_fresh_wine_prefix() {
  local dest=$1 template
  template=$(drovanta_wine_template) || return 1
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  cp -a "$template" "$dest"
  rm -f "$dest/.complete" "$dest/wineserver"
}
