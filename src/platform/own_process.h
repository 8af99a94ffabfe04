#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/expected.h"

// The launcher's own process: where its program lies, and waiting for another copy of it to end
// when one hands over to the other.
namespace drovanta {

// The running program's file, as the system started it.
Expected<std::filesystem::path> own_executable_path();

std::uint64_t own_process_id();

// Waits until the process has ended (or there is no such process) or the time is up; true when
// it has ended.
bool wait_for_process_end(std::uint64_t process_id, std::chrono::milliseconds limit);

// The name of this system's entry in a release document: "linux" or "windows".
std::string_view release_system_name();

}  // namespace drovanta
