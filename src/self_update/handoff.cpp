/*
 * Replaces the running launcher with a newer one through two processes that talk over a small note
 * file. The old one calls hand_over, which starts the pending program and polls for its note. The
 * new one reads its request with take_handoff_request, then accept_handoff writes "started" or
 * "refused", and complete_handoff writes "ready", waits for the old process to end and takes over
 * the program's name. Until that last rename the name still leads to the old launcher, so an
 * update broken off earlier leaves it in place.
 */
#include "self_update/handoff.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "common/automation.h"
#include "platform/diag.h"
#include "platform/own_process.h"
#include "published/release_document.h"
#include "settings/text_file.h"

namespace drovanta {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kPoll{100};
// A new launcher that has not even written its note by then did not start.
constexpr milliseconds kFirstWordLimit{15'000};

// The end-to-end tests end the launcher at a named step, as a crash or kill -9 would.
void crash_point(std::string_view step) {
  if (!automation_enabled()) return;
  const char* at = std::getenv("DROVANTA_TEST_CRASH_AT");
  // _Exit runs no destructors or exit handlers, so files stay exactly as they were at that step.
  // 137 is 128 + 9, the status a shell reports after signal 9.
  if (at != nullptr && step == at) std::_Exit(137);
}

Expected<void> write_note(const LauncherFiles& files, std::string_view state) {
  return replace_file(files.handoff(), fmt::format("{} {}\n", own_process_id(), state));
}

std::optional<std::uint64_t> parse_process_id(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops before the end and is refused.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

// A missing file and one that does not parse both count as no note yet, so await_ready simply
// looks again.
std::optional<HandoffNote> read_note(const LauncherFiles& files) {
  auto text = read_utf8_file(files.handoff(), 256);
  if (!text) return std::nullopt;
  return parse_handoff_note(*text);
}

// Waits for the new launcher's word; its failure message when it does not come.
Expected<void> await_ready(const LauncherFiles& files, const HandoffTimes& times) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // Taken before the note is read, and the limits are tested after it, so a "ready" found in the
    // last round still counts.
    const auto waited = std::chrono::steady_clock::now() - started;
    auto note = read_note(files);
    if (note && note->state == "ready") return {};
    if (note && note->state == "refused") {
      // Its program file can be removed only once it has ended (on Windows).
      wait_for_process_end(note->process, times.end_limit);
      return fail("it is not newer than this one");
    }
    // With a note this wait is also the pause between rounds; without one there is no process to
    // wait for, and the sleep below does it.
    if (note && wait_for_process_end(note->process, kPoll))
      return fail("it ended before its window was up");
    // This limit applies only while there is no note; after "started" only start_limit counts.
    if (!note && waited > kFirstWordLimit) return fail("it did not start");
    if (waited > times.start_limit) return fail("its window did not come up in time");
    if (!note) std::this_thread::sleep_for(kPoll);
  }
}

// Moves the pending program into the program's name in one rename, keeping a link to the old one
// until then.
Expected<void> take_program_name(const LauncherFiles& files) {
  std::error_code ec;
  // A file left by an interrupted update would make create_hard_link fail, as it does not replace
  // an existing name.
  fs::remove(files.previous(), ec);
  fs::create_hard_link(files.program, files.previous(), ec);
  // Covers file systems without hard links. The copy sets `ec` anew, so the test below judges
  // whichever step ran last.
  if (ec) fs::copy_file(files.program, files.previous(), fs::copy_options::overwrite_existing, ec);
  if (ec)
    return fail(fmt::format("cannot keep the old launcher as {}: {}", files.previous().string(),
                            ec.message()));
  crash_point("kept-previous");
  fs::rename(files.pending(), files.program, ec);
  if (ec)
    return fail(fmt::format("cannot move the new launcher into {}: {}", files.program.string(),
                            ec.message()));
  crash_point("renamed");
  fs::remove(files.previous(), ec);
  // Errors in these two removals are ignored, as the update is already done; the next one removes
  // both files before using their names.
  fs::remove(files.handoff(), ec);
  return {};
}

}  // namespace

std::optional<HandoffNote> parse_handoff_note(std::string_view text) {
  // The line end written last by write_note shows that the note is complete: "4321 ready" without
  // it is not accepted.
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto process = parse_process_id(text.substr(0, space));
  const std::string_view state = text.substr(space + 1);
  if (!process || (state != "started" && state != "ready" && state != "refused")) {
    return std::nullopt;
  }
  return HandoffNote{*process, std::string(state)};
}

std::optional<HandoffRequest> take_handoff_request(std::vector<std::string>& arguments) {
  if (arguments.size() < 3 || arguments[0] != kFinishUpdateSwitch) return std::nullopt;
  auto process = parse_process_id(arguments[1]);
  if (!process) return std::nullopt;
  HandoffRequest request{*process, arguments[2]};
  // Removes only the three arguments hand_over put in front, leaving the ones the user gave. When
  // no request is found, `arguments` stays untouched.
  arguments.erase(arguments.begin(), arguments.begin() + 3);
  return request;
}

Expected<void> hand_over(ProcessLauncher& processes, const LauncherFiles& files,
                         const LaunchedAs& launched, const std::string& running_version,
                         const HandoffTimes& times) {
  std::error_code ec;
  // Must come before the start: await_ready would take an old "ready" for the new launcher's word.
  fs::remove(files.handoff(), ec);
  std::vector<std::string> arguments{kFinishUpdateSwitch, std::to_string(own_process_id()),
                                     running_version};
  arguments.insert(arguments.end(), launched.arguments.begin(), launched.arguments.end());
  diag::out("Starting the new launcher " + files.pending().string());
  auto handed = processes.start_detached(files.pending(), arguments, launched.working_dir);
  if (handed) handed = await_ready(files, times);
  if (!handed) {
    fs::remove(files.pending(), ec);
    fs::remove(files.handoff(), ec);
    return fail("The new launcher was not started: " + handed.error());
  }
  return {};
}

Expected<void> accept_handoff(const LauncherFiles& files, const HandoffRequest& request,
                              const std::string& running_version) {
  auto mine = parse_version(running_version);
  auto previous = parse_version(request.previous_version);
  // An equal version is refused too, since 0.2.0 against 0.2.0 compares as 0, and so is one that
  // does not parse.
  if (!mine || !previous || compare_versions(*mine, *previous) <= 0) {
    (void)write_note(files, "refused");
    return fail(fmt::format("Launcher {} does not replace launcher {}", running_version,
                            request.previous_version));
  }
  auto noted = write_note(files, "started");
  crash_point("accepted");
  return noted;
}

Expected<void> complete_handoff(const LauncherFiles& files, const HandoffRequest& request,
                                const HandoffTimes& times) {
  // Must come before the wait below: the old launcher stays in await_ready until it sees this
  // note, so in the reverse order each would wait for the other until a time limit ran out.
  if (auto noted = write_note(files, "ready"); !noted) return noted;
  crash_point("ready");
  // Windows does not let the file of a running program be replaced, so the rename has to wait for
  // this.
  if (!wait_for_process_end(request.previous_process, times.end_limit)) {
    return fail("the previous launcher did not end");
  }
  return take_program_name(files);
}

}  // namespace drovanta
