#pragma once

#include <string>
#include <string_view>

#include "manifest_tool/tool_console.h"

namespace drovanta::testing {

// A console for the manifest tool's commands that keeps what they write. Only the calling thread
// writes to it, so it needs no lock.
struct CapturedConsole {
  explicit CapturedConsole(bool terminal = false) {
    console.out = [this](std::string_view text) -> Expected<void> {
      out += text;
      return {};
    };
    console.err = [this](std::string_view text) { err += text; };
    console.err_is_terminal = terminal;
  }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  std::string out;
  std::string err;
  ToolConsole console;
};

}  // namespace drovanta::testing
