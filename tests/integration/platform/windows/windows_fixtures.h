#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "platform/windows/wide_text.h"

// Small fixtures for the Windows backend's tests: a scratch folder and waiting for what a
// started program leaves behind.
namespace drovanta::testing {

// How long a test waits for something another process does before it gives up. Generous: the
// machine is shared and wine starts processes slowly; a pass never waits this long.
constexpr std::chrono::seconds kPatience{60};

// A fresh folder under the temp folder, removed with everything in it. Removal is retried for a
// while, since a program that was started there may still be ending.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / (L"drovanta-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++counter));
      if (CreateDirectoryW(path_.c_str(), nullptr)) return;
      if (GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
  }
  ~ScratchFolder() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      std::error_code error;
      std::filesystem::remove_all(path_, error);
      if (!error || std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Wine names itself through an export of its ntdll that Windows does not have.
inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::filesystem::path test_program_folder() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path();
}

// The launch probe (helper/launch_probe.cpp), built beside the test program.
inline std::filesystem::path launch_probe() {
  return test_program_folder() / L"windows_launch_probe.exe";
}

// A program of the same build: the test programs are in its tests/ folder.
inline std::filesystem::path build_output(const std::filesystem::path& relative) {
  return test_program_folder().parent_path() / relative;
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "key=value" lines the launch probe writes next to itself.
inline std::map<std::string, std::string> parse_probe_report(const std::string& text) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (auto equals = line.find('='); equals != std::string::npos) {
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  return values;
}

// Waits for the process to end, so its working directory can be removed.
inline void wait_for_exit(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;  // already gone
  WaitForSingleObject(process, static_cast<DWORD>(kPatience.count() * 1000));
  CloseHandle(process);
}

// What the probe copied to `program` reported once it ran, after it has ended; nothing when it
// did not run within the patience.
inline std::optional<std::map<std::string, std::string>> probe_report(
    const std::filesystem::path& program) {
  std::filesystem::path report = program;
  report += L".report";
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    std::error_code error;
    if (std::filesystem::exists(report, error)) {
      auto values = parse_probe_report(read_whole_file(report));
      if (values.count("pid") != 0) {
        wait_for_exit(std::stoul(values["pid"]));
        return values;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace drovanta::testing
