#pragma once

#include <string>

#include "common/expected.h"

namespace drovanta::windows {

// The named mutex that says a launcher runs in this session. The installer and the uninstaller
// look for it (packaging/windows/installer.nsi spells the same name), so that neither replaces
// or deletes the program of a running launcher.
std::wstring running_mark_name();

// Creates the mark and keeps it until the process ends (the system closes it then, also after
// a crash). Several launchers may hold it at once.
Expected<void> mark_launcher_running();

}  // namespace drovanta::windows
