/*
 * Puts the application's fixed description together from default values and the given page files,
 * failing unless the table holds the window's entry under its absolute path, so "index.html" is
 * looked up as "/index.html".
 */
#include "host/app_context.h"

namespace drovanta {

std::string startup_line(const AppIdentity& identity) {
  return "Starting " + identity.product_name + " " + identity.version + " (" + identity.identifier +
         ")";
}

Expected<AppContext> build_app_context(std::span<const StoredAsset> assets) {
  AppContext context{AppIdentity{}, WindowConfig{}, granted_shell_operations(), AssetTable(assets)};
  if (context.assets.find("/" + context.window.entry) == nullptr) {
    return fail("the embedded page has no " + context.window.entry);
  }
  return context;
}

}  // namespace drovanta
