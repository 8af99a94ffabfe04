#!/usr/bin/env bash
# The mini-game's frame rate during a full-speed download; see minigame_fps.mjs. Build first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
source "$here/common.sh"
bench_need_tools node Xvfb WebKitWebDriver /usr/sbin/nginx md5sum
bench_need_built launcher "${DROVANTA_BINARY:-${DROVANTA_BUILD_DIR:-$root/build}/drovanta-launcher}" \
  ./scripts/build.sh
exec node "$here/minigame_fps.mjs" "$@"
