# Sourced by scripts/windows-deps.sh (bash): a prefix built once per machine and shared by every
# build on it, safe when two builds ask for it at once.
#
# drovanta_cached_prefix PREFIX BUILD prints PREFIX once PREFIX/.complete exists. When it does not,
# it takes the lock PREFIX.lock (flock; a second caller waits, and then finds the prefix made),
# removes what an interrupted build left (a PREFIX without .complete, earlier attempts'
# folders), and runs `BUILD STAGE WORK` in a folder of its own, PREFIX.attempt-<pid>: WORK is
# for sources and builds; BUILD installs into STAGE as a DESTDIR, so that the finished prefix is
# STAGE/PREFIX, built for its final place. That tree gets .complete and is renamed to PREFIX in
# one step, so PREFIX is never seen half-built. A failed attempt's folder stays for its logs
# until the next attempt removes it. Progress goes to standard error.
drovanta_cached_prefix() {
  local prefix=$1 build=$2
  if [[ -f $prefix/.complete ]]; then
    echo "$prefix"
    return 0
  fi
  mkdir -p "$(dirname "$prefix")"
  local lock_fd
  exec {lock_fd}>"$prefix.lock"
  if ! flock -n "$lock_fd"; then
    echo "cached-prefix: waiting for another build of $prefix" >&2
    flock "$lock_fd"
  fi
  # The builder that held the lock may have finished it.
  if [[ -f $prefix/.complete ]]; then
    exec {lock_fd}>&-
    echo "$prefix"
    return 0
  fi
  local attempt=$prefix.attempt-$$ leftover
  for leftover in "$prefix" "$prefix".attempt-* "$prefix.work"; do
    [[ -e $leftover ]] || continue
    echo "cached-prefix: removing what an interrupted build left: $leftover" >&2
    rm -rf "$leftover"
  done
  mkdir -p "$attempt/stage" "$attempt/work"
  # In a subshell, so that `exit` in BUILD ends only it, and in the background, so that `set -e`
  # holds inside (it is off in a tested command). The lock's descriptor goes with it, and is
  # closed here once the prefix is in place.
  ("$build" "$attempt/stage" "$attempt/work") &
  if ! wait $!; then
    exec {lock_fd}>&-
    echo "cached-prefix: the build failed; its folder is $attempt" >&2
    return 1
  fi
  if [[ ! -d $attempt/stage$prefix ]]; then
    exec {lock_fd}>&-
    echo "cached-prefix: the build installed nothing into $attempt/stage$prefix" >&2
    return 1
  fi
  touch "$attempt/stage$prefix/.complete"
  mv -T "$attempt/stage$prefix" "$prefix"
  rm -rf "$attempt"
  exec {lock_fd}>&-
  echo "$prefix"
}
