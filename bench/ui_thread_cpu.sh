#!/usr/bin/env bash
# Processor time of the launcher's main (UI) thread and of its web process, as % of one core,
# each second and on average: idle; an INSTALL run waiting on a silent server (the game in play,
# then after its game over has settled), once with no answer at all and once with the head and
# half the body; a download from nginx (the game in play, then closed). See ui_thread_cpu.mjs.
# Needs Xvfb, WebKitWebDriver, nginx and node. Build first.
#
# Settings (environment):
#   BENCH_SECONDS     seconds measured in each state (default 5; above ~20 the waiting run meets
#                     the launcher's 60 s stall limit)
#   BENCH_FILES       files served by nginx for the download (default 8; hard links to one
#                     random file, so the download is long but only one file is made)
#   BENCH_FILE_MIB    size of each of them, made and removed by the script (default 512)
#   BENCH_RATE        cap per file in nginx's form (default 25m, i.e. 25 MiB/s; "none" for full
#                     loopback speed, which may end the download before both measurements)
#   BENCH_SILENT_MIB  size of the file the silent server announces (default 64)
#   BENCH_TMP         where nginx's files go (default the system's temporary directory)
#   BENCH_HOME_ROOT   where the fresh homes go, downloads included (default the same)
#   DROVANTA_BINARY   the launcher (default build/drovanta-launcher)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
source "$here/common.sh"
bench_need_tools node Xvfb WebKitWebDriver /usr/sbin/nginx md5sum getconf
bench_need_built launcher "${DROVANTA_BINARY:-${DROVANTA_BUILD_DIR:-$root/build}/drovanta-launcher}" \
  ./scripts/build.sh
exec node "$here/ui_thread_cpu.mjs" "$@"
