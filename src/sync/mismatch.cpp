#include "sync/mismatch.h"

#include <system_error>

#include "common/diag.h"

namespace drovanta {
namespace {

std::string question(const std::string& name, const std::string& expected, const std::string& got) {
  return "Downloaded file '" + name + "' has an incorrect MD5 hash.\n\nExpected: " + expected +
         "\nGot: " + got +
         "\n\nThis could mean the file on the server is corrupted or the manifest is "
         "outdated.\n\nDo you want to keep this file anyway?\n\n(OK = Keep, Cancel = Discard)";
}

}  // namespace

Expected<void> resolve_mismatch(const std::string& name, const std::string& expected,
                                const std::string& got, const std::filesystem::path& path,
                                Dialogs& dialogs) {
  diag::err("MD5 mismatch for " + name + ": expected " + expected + ", got " + got);
  const bool keep = dialogs.message_box("Download MD5 Mismatch", question(name, expected, got),
                                        MessageKind::Warning, MessageButtons::OkCancel);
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
