#!/usr/bin/env bash
# The package scripts' refusal of placeholder settings (scripts/lib/release-settings.sh), on
# cache files written here: which values count as placeholders, the refusal, the test build's
# warning, and package.sh refusing before it builds anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/release-settings.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# value, placeholder (1) or not (0)
cases=(
  "127.0.0.1:8080|1" "localhost|1" "http://localhost:8080/game|1" "http://[::1]:80|1"
  "files.example.org|1" "https://files.example.com/game|1" "|1"
  "Maintainers <maintainers@drovanta.example.com>|1"
  "files.tovrek.org|0" "https://files.tovrek.org:8443/game|0" "10.0.0.5:8080|0"
  "https://example.community.org|0" "Admins <admins@tovrek.org>|0"
)
for entry in "${cases[@]}"; do
  value=${entry%|*}
  expected=${entry##*|}
  printf 'DROVANTA_FILE_SERVER:STRING=%s\nOTHER:STRING=files.tovrek.org\n' "$value" >"$work/cache"
  found=$(drovanta_placeholder_settings "$work/cache" DROVANTA_FILE_SERVER OTHER)
  if [[ $expected == 1 && $found != "DROVANTA_FILE_SERVER = ${value:-(empty)}" ]]; then
    fail "'$value' is a placeholder, found: '$found'"
  elif [[ $expected == 0 && -n $found ]]; then
    fail "'$value' is no placeholder, found: '$found'"
  fi
done

printf 'DROVANTA_FILE_SERVER:STRING=127.0.0.1:8080\nDROVANTA_HOMEPAGE:STRING=https://tovrek.org\n' \
  >"$work/cache"
if drovanta_require_release_settings package.sh "$work/cache" DROVANTA_FILE_SERVER \
    DROVANTA_HOMEPAGE 2>"$work/refused"; then
  fail "a loopback file server was accepted for a release"
fi
grep -q "REFUSED" "$work/refused" && grep -q "DROVANTA_FILE_SERVER = 127.0.0.1:8080" "$work/refused" &&
  ! grep -q "DROVANTA_HOMEPAGE" "$work/refused" || fail "refusal text: $(cat "$work/refused")"
DROVANTA_PACKAGE_TEST_BUILD=1 drovanta_require_release_settings package.sh "$work/cache" \
  DROVANTA_FILE_SERVER 2>"$work/warned" || fail "a test build was refused"
grep -q "WARNING: A TEST BUILD" "$work/warned" || fail "test build warning: $(cat "$work/warned")"

# package.sh itself stops after configuring, before building: a build folder of its own with
# the default settings.
code=0
DROVANTA_PACKAGE_BUILD_DIR=$work/build "$root/scripts/package.sh" >"$work/package.out" 2>&1 ||
  code=$?
[[ $code != 0 ]] || fail "package.sh made packages for 127.0.0.1:8080"
grep -q "REFUSED" "$work/package.out" || fail "package.sh output: $(tail -5 "$work/package.out")"
[[ -e $work/build/packages ]] && fail "package.sh packed something before refusing"
[[ -e $work/build/drovanta-launcher ]] && fail "package.sh built before refusing"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "release settings test passed"
