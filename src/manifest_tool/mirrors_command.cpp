/*
 * Builds a mirror list from the given bases and writes it to the output file. Every check returns
 * before the write begins, so bad input never reaches write_output. Messages, the final success
 * line included, go to the console's error stream.
 */
#include "manifest_tool/mirrors_command.h"

#include <fmt/format.h>

#include "manifest_tool/output_file.h"
#include "manifest_tool/shown_name.h"
#include "published/base_url.h"
#include "published/mirror_list.h"

namespace drovanta {

int run_mirrors(const MirrorsOptions& options, ToolConsole& console) {
  MirrorList list;
  for (const auto& text : options.bases) {
    auto base = checked_base_url(text);
    if (!base) {
      return usage_error(console, "mirrors",
                         fmt::format("--base {}: {}", shown_name(text), base.error()));
    }
    // Each base is compared, in its checked form, with those accepted before it.
    for (const auto& known : list.bases) {
      if (same_base(known, *base)) {
        return usage_error(console, "mirrors",
                           fmt::format("--base {} names the same place as {}", shown_name(text),
                                       shown_name(known)));
      }
    }
    list.bases.push_back(std::move(*base));
  }
  // Tested after the loop, so an invalid or repeated base is reported ahead of there being too
  // many.
  if (list.bases.size() > kMaxMirrors) {
    return usage_error(console, "mirrors",
                       fmt::format("the launcher reads at most {} mirrors", kMaxMirrors));
  }
  if (auto usable = check_output_file(console, "mirrors", options.output); usable != 0) {
    return usable;
  }
  // What the launcher would refuse is never published.
  const std::string text = mirror_list_json(list);
  // Parses the very text that is written below, so the check covers the JSON as well as the bases.
  if (auto readable = parse_mirror_list(text); !readable) {
    return usage_error(console, "mirrors",
                       "the launcher would refuse the list: " + readable.error());
  }
  if (auto written = write_output(options.output, text); !written) {
    console.err(cannot_write_message(options.output, written.error()) + "\n");
    return 1;
  }
  console.err(fmt::format("wrote {} mirror{} to {}\n", list.bases.size(),
                          list.bases.size() == 1 ? "" : "s", shown_path(options.output)));
  return 0;
}

}  // namespace drovanta
