#pragma once

#include <filesystem>
#include <string>

#include "common/expected.h"

namespace drovanta::windows {

// The name of the lock on a directory, without its namespace: the directory's identity (volume
// serial number and file index), so every path that names the directory finds the same lock.
Expected<std::wstring> directory_lock_name(const std::filesystem::path& dir);

// Where the lock object lives: the machine-wide namespace, so launchers of other sessions (a
// second player signed in) see it; the session's own only when the system refuses the first.
inline constexpr const wchar_t* kMachineLockNamespace = L"Global\\";
inline constexpr const wchar_t* kSessionLockNamespace = L"Local\\";

}  // namespace drovanta::windows
