/*
 * Converts the UTF-8 address to UTF-16 and returns the shell's success or failure unchanged.
 */
#include "platform/windows/link_opener.h"

#include "platform/windows/shell_execute.h"
#include "platform/windows/wide_text.h"

namespace drovanta::windows {

Expected<void> ShellLinkOpener::open(const std::string& uri) {
  return shell_execute(wide_from_utf8(uri));
}

}  // namespace drovanta::windows
