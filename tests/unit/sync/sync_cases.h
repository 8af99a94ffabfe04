#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>

#include "support/scratch_dir.h"

// Installation-directory states shared by the verification tests.
namespace drovanta::testing {

inline constexpr const char* kAbc = "abc";
inline constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
inline constexpr const char* kAbcMd5Upper = "900150983CD24FB0D6963F7D28E17F72";
inline constexpr const char* kOtherMd5 = "d41d8cd98f00b204e9800998ecf8427e";

enum class OnDisk { Nothing, Abc, Directory, Unreadable };

#ifdef _WIN32
// Holds a file open without sharing it for the rest of the test program, as a running game
// holds its files: nobody else can open it.
inline void hold_exclusively(const std::filesystem::path& path) {
  CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}
#endif

// Puts the object at dir/name. Unreadable is a link to /proc/self/mem, whose first page
// cannot be read by anyone, root included; on Windows a file that another handle holds
// without sharing.
inline void place(const ScratchDir& dir, const std::string& name, OnDisk what) {
  std::filesystem::path path = dir / name;
  std::filesystem::create_directories(path.parent_path());
  switch (what) {
    case OnDisk::Nothing:
      break;
    case OnDisk::Abc:
      dir.write(name, kAbc);
      break;
    case OnDisk::Directory:
      std::filesystem::create_directory(path);
      break;
    case OnDisk::Unreadable:
#ifdef _WIN32
      hold_exclusively(path);
#else
      std::filesystem::create_symlink("/proc/self/mem", path);
#endif
      break;
  }
}

}  // namespace drovanta::testing
