// Feeds arbitrary bytes to the mirror list reader as the launcher reads the list the server
// publishes, and checks what an accepted list promises: at most the bound of mirrors, each an
// http(s) base without a trailing slash, no two the same, the list the tool would write from
// them read back the same, and every mirror mapping a URL under the origin to itself plus the
// same rest.
#include <cstdint>
#include <string>
#include <string_view>

#include "published/base_url.h"
#include "published/mirror_list.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drovanta;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto list = parse_mirror_list(bytes);
  if (!list) {
    require(!list.error().empty(), "a refusal says why");
    return 0;
  }
  require(list->bases.size() <= kMaxMirrors, "the bound of mirrors holds");
  for (std::size_t i = 0; i < list->bases.size(); ++i) {
    const std::string& base = list->bases[i];
    auto checked = checked_base_url(base);
    require(checked && *checked == base, "each base is a checked base");
    for (std::size_t j = 0; j < i; ++j) require(!same_base(list->bases[j], base), "no base twice");
    const auto mapped = mirrored_url("http://o.example/g/a/b?c", "http://o.example/g", base);
    require(mapped && *mapped == base + "/a/b?c", "the rest is kept");
  }
  // Indented, a list near the bound may grow past it; what fits is read back the same.
  const std::string written = mirror_list_json(*list);
  if (written.size() <= kMaxMirrorListBytes) {
    auto again = parse_mirror_list(written);
    require(again && again->bases == list->bases, "written and read back, the same list");
  }
  return 0;
}
