#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "integration/manifest_tool/tool_fixture.h"
#include "support/run_program.h"
#include "test_paths.h"

// Runs the built drovanta-manifest as a process of its own, its output streams in files.
namespace drovanta::testing {

inline std::filesystem::path tool_path() {
  return path_from_utf8(DROVANTA_TEST_MANIFEST_TOOL);
}

// A program's exit status and what it wrote, its streams kept in files of the scratch folder, new
// ones for each run: under wine a handle of the ended process may stay open for a moment.
inline ToolResult run_program(const ScratchDir& scratch, const std::filesystem::path& program,
                              const std::vector<std::string>& arguments) {
  static int runs = 0;
  const std::string run = std::to_string(++runs);
  const auto out = scratch / ("tool-out-" + run + ".txt");
  const auto err = scratch / ("tool-err-" + run + ".txt");
  ToolResult result;
  result.status = run_program(program, arguments, out, err);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

inline ToolResult run_tool(const ScratchDir& scratch, const std::vector<std::string>& arguments) {
  return run_program(scratch, tool_path(), arguments);
}

}  // namespace drovanta::testing
