#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "platform/services.h"
#include "self_update/launcher_files.h"

// Handing over from a running launcher to its pending new version. The old one starts the new
// one and ends only once the new one's window is up; the new one then takes the program's name.
// So a new version that cannot start leaves the old one running, and at every step there is a
// program under the launcher's name.
namespace drovanta {

// How the running launcher was started, for starting the next one the same way.
struct LaunchedAs {
  std::filesystem::path program;  // the running program's file; empty when the system did not say
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
};

// The first arguments of a launcher started by a hand-over: "--finish-update PID VERSION".
inline constexpr const char* kFinishUpdateSwitch = "--finish-update";

struct HandoffRequest {
  std::uint64_t previous_process = 0;
  std::string previous_version;
};

// The note each side leaves the other beside the program: "PID STATE\n", STATE one of
// "started", "ready", "refused". Anything else is no note.
struct HandoffNote {
  std::uint64_t process = 0;
  std::string state;
};
std::optional<HandoffNote> parse_handoff_note(std::string_view text);

// Takes the hand-over switch and its two values from the front of the arguments.
std::optional<HandoffRequest> take_handoff_request(std::vector<std::string>& arguments);

struct HandoffTimes {
  // How long the new launcher may take to show its window.
  std::chrono::milliseconds start_limit{60'000};
  // How long one side waits for the other to end: the new launcher for the old one before it
  // takes the name, the old one for a new one that refused before removing its file.
  std::chrono::milliseconds end_limit{30'000};
};

// The old side: starts the pending program with the hand-over switch and the same arguments and
// folder, and waits until it reports its window up. Fails, removing the pending program, when it
// cannot start, ends first, or says nothing in time; the caller then goes on as before.
Expected<void> hand_over(ProcessLauncher& processes, const LauncherFiles& files,
                         const LaunchedAs& launched, const std::string& running_version,
                         const HandoffTimes& times = {});

// The new side, before its window: refuses (with the reason) a hand-over from a launcher that is
// as new or newer, and tells the old side it has started.
Expected<void> accept_handoff(const LauncherFiles& files, const HandoffRequest& request,
                              const std::string& running_version);

// The new side, once its window is up: tells the old side, waits for it to end, and takes the
// program's name. A failure leaves the old program in place and this one pending.
Expected<void> complete_handoff(const LauncherFiles& files, const HandoffRequest& request,
                                const HandoffTimes& times = {});

}  // namespace drovanta
