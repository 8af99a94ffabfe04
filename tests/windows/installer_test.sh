#!/usr/bin/env bash
# The Windows installer under wine, in the test run's prefix: a silent install of an older
# version, the installed launcher's runtime box, an upgrade over it that keeps the player's
# settings and game files, an upgrade and an uninstall refused while the launcher runs (exit code
# 2 from the registered silent uninstall), then that silent uninstall removing everything else,
# the uninstaller's pages, and an uninstall that removes the recorded game files too. Also checks
# the zips, and the refusal of a build made for no real file server. Prints the install and
# uninstall times.
# Usage: installer_test.sh path/to/build-windows
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?the Windows test run sets WINEPREFIX}"
export WINEDEBUG=${WINEDEBUG:--all}
# Wine would otherwise copy the Start menu shortcuts into this machine's own desktop menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

work=$(mktemp -d)
running=""  # the launcher started in step 4, while it runs
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
now() { date +%s.%N; }
# Until none of the paths exists, for at most 60 s: an uninstaller run without "_?=" returns at
# once and its copy removes the program folder first, the settings after it.
wait_until_gone() {
  local path
  for _ in $(seq 600); do
    for path in "$@"; do [[ -e $path ]] && break; done
    [[ -e $path ]] || return 0
    sleep 0.1
  done
}
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# A stand-in for Microsoft's WebView2 bootstrapper: it records how it was started.
bootstrapper_record='C:\drovanta-test-bootstrapper.txt'
cat >"$work/bootstrapper.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
int main(void) {
  FILE* record = fopen("C:\\drovanta-test-bootstrapper.txt", "w");
  if (record == NULL) return 1;
  fprintf(record, "%s\n", GetCommandLineA());
  return fclose(record) == 0 ? 0 : 1;
}
EOF
x86_64-w64-mingw32-gcc-posix -O1 -o "$work/MicrosoftEdgeWebview2Setup.exe" "$work/bootstrapper.c"

# Runs a command line as it is written (as Apps & features runs the registry's uninstall
# commands, which end in NSIS's unquoted "_?=folder") and exits with its exit code.
cat >"$work/run_line.c" <<'EOF'
#include <windows.h>
#include <wchar.h>
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 100;
  static wchar_t line[4096];
  wcsncpy(line, argv[1], 4095);
  STARTUPINFOW start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) return 101;
  DWORD code = 102;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  return (int)code;
}
EOF
x86_64-w64-mingw32-gcc-posix -O1 -municode -o "$work/run_line.exe" "$work/run_line.c"
x86_64-w64-mingw32-gcc-posix -O1 -municode -o "$work/uninstaller_page_probe.exe" \
  "$root/tests/windows/helper/uninstaller_page_probe.c" -lcomctl32

# The older installer carries the stand-in bootstrapper; the newer one carries none.
version=$(sed -nE 's/^project\(drovanta_launcher VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
publisher=$(sed -n 's/^DROVANTA_PUBLISHER:STRING=//p' "$build/CMakeCache.txt")
old_version=0.0.1
package() {
  DROVANTA_PACKAGE_NO_BUILD=1 DROVANTA_WINDOWS_BUILD_DIR=$build DROVANTA_DIST_DIR=$work/$1 \
    DROVANTA_PACKAGE_VERSION=$1 DROVANTA_SIGN_PKCS12= DROVANTA_WEBVIEW2_BOOTSTRAPPER=$2 \
    DROVANTA_PACKAGE_TEST_BUILD=1 "$root/scripts/windows-package.sh" >/dev/null 2>"$work/package-$1.err"
}
# A build for the default file server (127.0.0.1:8080) is packed only as a test build.
if DROVANTA_PACKAGE_NO_BUILD=1 DROVANTA_WINDOWS_BUILD_DIR=$build DROVANTA_DIST_DIR=$work/refused \
    DROVANTA_SIGN_PKCS12= "$root/scripts/windows-package.sh" >/dev/null 2>"$work/refused.err"; then
  fail "a build for a placeholder file server was packed"
fi
grep -q "REFUSED" "$work/refused.err" || fail "no refusal: $(cat "$work/refused.err")"
compgen -G "$work/refused/*" >/dev/null && fail "the refused packaging made $(ls "$work/refused")"
package "$old_version" "$work/MicrosoftEdgeWebview2Setup.exe"
package "$version" "$work/none.exe"
old_setup=$work/$old_version/DrovantaLauncher-Setup-$old_version.exe
new_setup=$work/$version/DrovantaLauncher-Setup-$version.exe

grep -q "WARNING: A TEST BUILD" "$work/package-$version.err" ||
  fail "a test build was packed without its warning"

# The players' zip holds the launcher, the admins' zip the manifest tool; both the licence.
python3 - "$work/$version" "$version" "$build" "$root/LICENSE" <<'EOF' || fail "the zips"
import sys, zipfile, pathlib
dist, version, build = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
licence = pathlib.Path(sys.argv[4]).read_bytes().replace(b"\n", b"\r\n")
for archive_name, exe in ((f"DrovantaLauncher-{version}-portable.zip", "drovanta-launcher.exe"),
                          (f"DrovantaManifestTool-{version}.zip", "drovanta-manifest.exe")):
    archive = zipfile.ZipFile(dist / archive_name)
    names = sorted(archive.namelist())
    assert names == ["LICENSE.txt", exe], (archive_name, names)
    assert archive.read(exe) == (build / exe).read_bytes(), exe + " differs from the build"
    assert archive.read("LICENSE.txt") == licence, archive_name + ": LICENSE.txt"
EOF

windows_var() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
local_app_data=$(windows_var LOCALAPPDATA)
roaming=$(windows_var APPDATA)
inst=$(unix_path "$local_app_data\\Programs\\Drovanta Launcher")
start_menu_link=$(unix_path "$roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Drovanta Launcher.lnk")
data_dir=$(unix_path "$roaming\\com.admin.DrovantaLauncher")
key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\DrovantaLauncher'
reg_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -nE "s/^ +$1 +REG_[A-Z_]+ +(.*)$/\1/p" || true
}
# Wine links its desktop folder to this machine's own desktop (or home): the tests' prefix gets
# a folder of its own instead, and a desktop shortcut is tried only inside the prefix.
desktop_link=""
desktop=$(unix_path "$(windows_var USERPROFILE)\\Desktop")
if [[ -L $desktop ]]; then
  rm -f "$desktop"  # the link only
  mkdir "$desktop"
fi
resolved=$(readlink -f "$desktop" || true)
if [[ -d $resolved && $resolved == "$(readlink -f "$WINEPREFIX")"/* ]]; then
  desktop_link="$resolved/Drovanta Launcher.lnk"
fi
[[ -z $desktop_link ]] && echo "note: wine's desktop folder is outside the prefix; its shortcut is not tried"

# Leftovers of an earlier failed run would hide what this one does.
record=$(unix_path "$bootstrapper_record")
rm -rf "$inst" "$data_dir" "$start_menu_link" "$record"
[[ -n $desktop_link ]] && rm -f "$desktop_link"
wine reg delete "$key" /f >/dev/null 2>&1 || true

check_installed() {
  local expected_version=$1
  cmp -s "$inst/drovanta-launcher.exe" "$build/drovanta-launcher.exe" ||
    fail "drovanta-launcher.exe is not the build's ($expected_version)"
  [[ -e $inst/drovanta-manifest.exe ]] && fail "the players' installer put in the manifest tool"
  [[ $(tr -d '\r' <"$inst/LICENSE.txt") == "$(cat "$root/LICENSE")" ]] || fail "no LICENSE.txt"
  [[ -f $inst/uninstall.exe ]] || fail "no uninstall.exe ($expected_version)"
  [[ -s $start_menu_link ]] || fail "no Start menu shortcut ($expected_version)"
  [[ $(reg_value DisplayName) == "Drovanta Launcher" ]] || fail "DisplayName: $(reg_value DisplayName)"
  [[ $(reg_value DisplayVersion) == "$expected_version" ]] ||
    fail "DisplayVersion: '$(reg_value DisplayVersion)', expected $expected_version"
  [[ $(reg_value Publisher) == "$publisher" ]] || fail "Publisher: '$(reg_value Publisher)', expected '$publisher'"
  [[ $(reg_value DisplayIcon) == *'\drovanta-launcher.exe",0' ]] || fail "DisplayIcon: $(reg_value DisplayIcon)"
  local size
  size=$(reg_value EstimatedSize)
  [[ $size =~ ^0x[0-9a-f]+$ ]] && (( size > 1024 )) || fail "EstimatedSize (KiB): '$size'"
  # Both run the uninstaller in place ("_?=" last), so that their caller gets its exit code.
  local uninstall_string in_place
  uninstall_string=$(reg_value UninstallString)
  in_place="_?=$(winepath -w "$inst" 2>/dev/null)"
  [[ $uninstall_string == *" $in_place" ]] || fail "UninstallString: $uninstall_string"
  [[ $(unix_path "$(sed -E 's/^"([^"]+)".*/\1/' <<<"$uninstall_string")") == "$inst/uninstall.exe" ]] ||
    fail "UninstallString: $uninstall_string"
  [[ $(reg_value QuietUninstallString) == "${uninstall_string% "$in_place"} /S $in_place" ]] ||
    fail "QuietUninstallString: $(reg_value QuietUninstallString)"
}

# 1. The older version, silently; a silent install makes no desktop shortcut by itself.
started=$(now)
wine "$old_setup" /S || fail "the $old_version installer exited with $?"
echo "install ($old_version): $(seconds_since "$started") s"
check_installed "$old_version"
[[ -n $desktop_link && -e $desktop_link ]] && fail "a silent install made a desktop shortcut unasked"
# Wine has no WebView2 runtime: the embedded bootstrapper ran, silently.
if [[ -f $record ]]; then
  grep -q 'MicrosoftEdgeWebview2Setup.exe" /silent /install' "$record" ||
    fail "the bootstrapper was started as: $(cat "$record")"
else
  fail "the embedded bootstrapper did not run"
fi
rm -f "$record"

# 2. The installed launcher starts and, wine having no WebView2 runtime, shows the runtime box.
DROVANTA_ARTIFACTS=$build/artifacts/installed "$root/tests/windows/webview2_missing_smoke.sh" \
  "$inst/drovanta-launcher.exe" || fail "the installed launcher's runtime box"

# 3. The player's settings and game files, then the upgrade over them.
game_dir=$WINEPREFIX/drive_c/DrovantaGame
mkdir -p "$data_dir" "$game_dir/data"
printf '{\n  "install_directory": "C:\\\\DrovantaGame",\n  "download_speed_limit": 1048576\n}' \
  >"$data_dir/launcher_config.json"
cp "$data_dir/launcher_config.json" "$work/config-before"
printf 'game data\n' >"$game_dir/data/sounds.tre"
# What earlier versions installed beside the launcher goes with the upgrade.
cp "$build/drovanta-manifest.exe" "$inst/"
upgrade_switches=(/S)
[[ -n $desktop_link ]] && upgrade_switches+=(/DESKTOPSHORTCUT)
started=$(now)
wine "$new_setup" "${upgrade_switches[@]}" || fail "the $version installer exited with $?"
echo "upgrade ($old_version to $version): $(seconds_since "$started") s"
check_installed "$version"
[[ -e $record ]] && fail "an installer without a bootstrapper ran one"
cmp -s "$data_dir/launcher_config.json" "$work/config-before" || fail "the upgrade changed launcher_config.json"
[[ -f $game_dir/data/sounds.tre ]] || fail "the upgrade removed a game file"
if [[ -n $desktop_link && ! -s $desktop_link ]]; then
  fail "/DESKTOPSHORTCUT made no desktop shortcut"
fi

# 4. While a launcher runs (it shows the runtime box and waits), a silent upgrade and a silent
# uninstall end with exit code 2 and change nothing. The launcher's record of the game files it
# wrote, as a download run leaves it: two of them and a file of the player's beside them.
game_dir_text='C:\DrovantaGame'
record_dir=$data_dir/installed
write_record() {
  mkdir -p "$record_dir" "$game_dir/data/music"
  printf 'game data\n' >"$game_dir/data/music/theme.tre"
  printf 'my notes\n' >"$game_dir/data/notes.txt"
  record_file=$record_dir/$(printf '%s' "$game_dir_text" | md5sum | cut -d' ' -f1).json
  python3 -c 'import json, sys; json.dump({"install_directory": sys.argv[1], "files": ["data/music/theme.tre", "data/sounds.tre"]}, open(sys.argv[2], "w"))' \
    "$game_dir_text" "$record_file"
}
write_record
snapshot() {
  find "$inst" "$game_dir" "$data_dir" -type f -exec md5sum {} + | sort
  wine reg query "$key" 2>/dev/null | tr -d '\r' | sort
}
snapshot >"$work/before-refusals"
wine "$inst/drovanta-launcher.exe" >/dev/null 2>&1 &
running=$!
for _ in $(seq 300); do
  xdotool search --onlyvisible --name "Drovanta Launcher" >/dev/null 2>&1 && break
  kill -0 "$running" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$running" 2>/dev/null || fail "the installed launcher did not stay up to wait on its box"
code=0
wine "$new_setup" /S || code=$?
[[ $code == 2 ]] || fail "an upgrade over a running launcher exited with $code, expected 2"
code=0
wine "$work/run_line.exe" "$(reg_value QuietUninstallString)" || code=$?
[[ $code == 2 ]] ||
  fail "the registered silent uninstall beside a running launcher exited with $code, expected 2"
code=0
wine "$work/run_line.exe" "\"$(winepath -w "$inst/uninstall.exe" 2>/dev/null)\" /S /REMOVEGAMEFILES _?=$(winepath -w "$inst" 2>/dev/null)" ||
  code=$?
[[ $code == 2 ]] || fail "an uninstall beside a running launcher exited with $code, expected 2"
snapshot >"$work/after-refusals"
diff "$work/before-refusals" "$work/after-refusals" >&2 || fail "the refused upgrade or uninstall changed something"
kill "$running" 2>/dev/null || true
wait "$running" 2>/dev/null || true
running=""

# 5. The silent uninstall, as Apps & features runs it: in place, waited for, with its exit code.
# A copy of it in the temporary folder removes uninstall.exe and the folder once it has ended.
quiet=$(reg_value QuietUninstallString)
uninstaller=$(unix_path "$(sed -E 's/^"([^"]+)".*/\1/' <<<"$quiet")")
started=$(now)
code=0
wine "$work/run_line.exe" "$quiet" || code=$?
[[ $code == 0 ]] || fail "the registered silent uninstall exited with $code"
[[ -e $inst/drovanta-launcher.exe ]] &&
  fail "the registered silent uninstall returned before its work was done"
for _ in $(seq 600); do
  [[ -e $inst ]] || break
  sleep 0.1
done
echo "uninstall: $(seconds_since "$started") s"
[[ -e $inst ]] && fail "the program folder is still there: $(ls -A "$inst" | tr '\n' ' ')"
[[ -e $start_menu_link ]] && fail "the Start menu shortcut is still there"
[[ -n $desktop_link && -e $desktop_link ]] && fail "the desktop shortcut is still there"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall registry entry is still there"
cmp -s "$data_dir/launcher_config.json" "$work/config-before" ||
  fail "the uninstall did not keep launcher_config.json"
[[ -f $game_dir/data/sounds.tre ]] || fail "the uninstall removed a game file"

[[ -f $record_file ]] || fail "the uninstall removed the record of game files unasked"

# 6. The uninstaller's pages: each box label whole, no "Space required: 0.0 KB" (it is cancelled
# there). Then, asked to, a silent uninstall (run without "_?=": NSIS's copy of it does the work
# and it returns at once) removes the settings too, and still no game file.
wine "$new_setup" /S || fail "the reinstall exited with $?"
wine "$work/uninstaller_page_probe.exe" "$(reg_value UninstallString)" >"$work/probe.txt" 2>&1 ||
  fail "the uninstaller's components page: $(tr -d '\r' <"$work/probe.txt")"
[[ -f $inst/drovanta-launcher.exe ]] || fail "the cancelled uninstall removed the program"
wine "$uninstaller" /S /REMOVESETTINGS || fail "the uninstaller exited with $?"
wait_until_gone "$inst" "$data_dir"
[[ -e $data_dir ]] && fail "/REMOVESETTINGS kept $data_dir"
[[ -e $inst ]] && fail "the program folder is still there after the second uninstall"
[[ -f $game_dir/data/sounds.tre ]] || fail "the uninstall removed a game file"

# 7. Asked to, it removes the recorded game files first (the records live in the settings'
# folder) and keeps the player's file and its folder.
wine "$new_setup" /S || fail "the reinstall exited with $?"
write_record
wine "$uninstaller" /S /REMOVEGAMEFILES /REMOVESETTINGS || fail "the uninstaller exited with $?"
wait_until_gone "$inst" "$data_dir"
[[ -e $inst ]] && fail "the program folder is still there after the third uninstall"
[[ -e $data_dir ]] && fail "/REMOVESETTINGS kept $data_dir after the game files"
[[ -e $game_dir/data/sounds.tre || -e $game_dir/data/music ]] &&
  fail "/REMOVEGAMEFILES kept recorded game files: $(cd "$game_dir" && find . | tr '\n' ' ')"
[[ -f $game_dir/data/notes.txt ]] || fail "/REMOVEGAMEFILES removed the player's own file"

rm -rf "$data_dir" "$game_dir"
if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "ok: install, upgrade, refusals beside a running launcher, uninstall, game files removal"
