#include "sync/mismatch.h"

#include <mutex>
#include <system_error>

#include "platform/diag.h"

namespace drovanta {
namespace {

std::string question(const std::string& name, const std::string& expected, const std::string& got) {
  return "Downloaded file '" + name + "' has an incorrect MD5 hash.\n\nExpected: " + expected +
         "\nGot: " + got +
         "\n\nThis could mean the file on the server is corrupted or the manifest is "
         "outdated.\n\nDo you want to keep this file anyway?\n\n(OK = Keep, Cancel = Discard)";
}

// Several transfers can find a mismatch at once; their questions are asked one after another,
// since boxes opened together would stack on each other and hide all but the last.
std::mutex& question_turn() {
  static std::mutex* turn = new std::mutex();  // never destroyed: tasks may outlive main
  return *turn;
}

bool ask_in_turn(Dialogs& dialogs, const std::string& text) {
  std::lock_guard turn(question_turn());
  return dialogs.message_box("Download MD5 Mismatch", text, MessageKind::Warning,
                             MessageButtons::OkCancel);
}

}  // namespace

Expected<void> resolve_mismatch(const std::string& name, const std::string& expected,
                                const std::string& got, const std::filesystem::path& path,
                                Dialogs& dialogs) {
  diag::err("MD5 mismatch for " + name + ": expected " + expected + ", got " + got);
  const bool keep = ask_in_turn(dialogs, question(name, expected, got));
  if (keep) {
    diag::out("  → User chose to keep " + name + " despite MD5 mismatch");
    return {};
  }
  diag::out("  → User chose to discard " + name);
  std::error_code ignored;  // a file that cannot be deleted is found invalid by the next run
  std::filesystem::remove(path, ignored);
  return fail("User discarded " + name + " due to MD5 mismatch");
}

}  // namespace drovanta
