#pragma once

#include <webkit2/webkit2.h>

#include "host/asset_table.h"
#include "host/page_assets.h"

namespace drovanta::gtk_shell {

// The page's own origin: a scheme of the launcher's, registered as secure, so the page's scripts
// get a secure context without any network.
inline constexpr PageOrigin kPageOrigin("drovanta://localhost");
inline constexpr const char* kPageScheme = "drovanta";

// Answers every request to the page's scheme from the asset table, which must outlive the
// web context.
void register_page_scheme(WebKitWebContext* web_context, const AssetTable& assets);

}  // namespace drovanta::gtk_shell
