#!/usr/bin/env bash
# The mini-game's frame rate during a full-speed download; see minigame_fps.mjs. Build first.
set -euo pipefail
exec node "$(dirname "$0")/minigame_fps.mjs" "$@"
