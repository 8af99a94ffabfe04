/*
 * Puts real Win32 handles into the process's standard slots and checks how writing to them and
 * protecting them behaves. StandardHandleSwap restores the earlier handle when its scope ends,
 * while the tests open and close the handles themselves. The slots belong to the whole process, so
 * a swap also reaches any other code that asks for that handle while it lasts.
 */
#include "platform/standard_streams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "integration/platform/windows/windows_fixtures.h"
#include "platform/process_setup.h"

namespace drovanta {
namespace {

using testing::ScratchFolder;

// Puts a handle in the place of a standard handle for the object's lifetime.
class StandardHandleSwap {
 public:
  // The old handle is read in the initialiser list, before the body overwrites the slot. The
  // object owns neither handle and closes neither.
  StandardHandleSwap(DWORD which, HANDLE replacement) : which_(which), old_(GetStdHandle(which)) {
    SetStdHandle(which, replacement);
  }
  ~StandardHandleSwap() { SetStdHandle(which_, old_); }
  StandardHandleSwap(const StandardHandleSwap&) = delete;
  StandardHandleSwap& operator=(const StandardHandleSwap&) = delete;

 private:
  DWORD which_;
  HANDLE old_;
};

// Creates the file empty, replacing one of the same name. Failure gives INVALID_HANDLE_VALUE, not
// null, so callers compare with that value; the caller closes the handle.
HANDLE create_file(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WriteStandardStream, WritesTheBytesToTheRedirectedStream) {
  ScratchFolder scratch;
  for (bool error_stream : {false, true}) {
    SCOPED_TRACE(error_stream);
    const auto path = scratch.path() / (error_stream ? "err.txt" : "out.txt");
    HANDLE file = create_file(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
      // The inner scope ends the swap before the file is closed, so the slot does not name a
      // closed handle.
      StandardHandleSwap swap(error_stream ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, file);
      write_standard_stream(error_stream, "\xE2\x9C\x93 one\n");
      // 100,001 bytes in one call: they must arrive whole and after the first text.
      write_standard_stream(error_stream, std::string(100000, 'x') + "\n");
    }
    CloseHandle(file);
    EXPECT_EQ(testing::read_whole_file(path),
              "\xE2\x9C\x93 one\n" + std::string(100000, 'x') + "\n");
  }
}

TEST(WriteStandardStream, AbsentOrBrokenStreamsAreSkipped) {
  HANDLE pipe_read = nullptr;
  HANDLE pipe_write = nullptr;
  ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0));
  CloseHandle(pipe_read);  // nobody reads: writes fail
  // No slot set, the invalid value, and a pipe whose reading end is gone. There is nothing to
  // compare: the test passes when each call simply returns.
  for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, pipe_write}) {
    StandardHandleSwap swap(STD_ERROR_HANDLE, handle);
    write_standard_stream(true, "nobody hears this\n");
  }
  CloseHandle(pipe_write);
}

TEST(ProtectStandardStreams, ReplacesAStaleHandleValueAndKeepsTheOthers) {
  ScratchFolder scratch;
  HANDLE kept = create_file(scratch.path() / "kept.txt");
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  HANDLE stale = create_file(scratch.path() / "stale.txt");
  ASSERT_NE(stale, INVALID_HANDLE_VALUE);
  CloseHandle(stale);  // its number now names nothing in this process
  StandardHandleSwap input(STD_INPUT_HANDLE, nullptr);
  StandardHandleSwap output(STD_OUTPUT_HANDLE, kept);
  StandardHandleSwap error(STD_ERROR_HANDLE, stale);

  protect_standard_streams();

  EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), nullptr) << "an absent handle stays absent";
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), kept);
  // The null device, open (it may well reuse the freed number).
  HANDLE replaced = GetStdHandle(STD_ERROR_HANDLE);
  // A file on disk would report FILE_TYPE_DISK and a closed handle FILE_TYPE_UNKNOWN; the null
  // device counts as a character device.
  EXPECT_EQ(GetFileType(replaced), static_cast<DWORD>(FILE_TYPE_CHAR));
  write_standard_stream(true, "into the null device\n");
  // The handle number may be the same as before, so the empty file is what shows that the text
  // went elsewhere.
  EXPECT_EQ(testing::read_whole_file(scratch.path() / "stale.txt"), "");
  CloseHandle(replaced);
  CloseHandle(kept);
}

}  // namespace
}  // namespace drovanta
