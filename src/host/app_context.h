#pragma once

#include <set>
#include <string>

#include "common/app_identifier.h"
#include "common/expected.h"
#include "host/asset_table.h"

namespace drovanta {

struct AppIdentity {
  std::string product_name = "Drovanta Launcher";
  std::string version = DROVANTA_VERSION;
  std::string identifier{kApplicationIdentifier};
};

struct WindowConfig {
  std::string label = "main";
  std::string title = "Drovanta Launcher";
  std::string entry = "index.html";
  int width = 1280;
  int height = 720;
  bool resizable = false;
  bool decorated = false;
};

// The line a shell logs first: the product, its version and identifier.
std::string startup_line(const AppIdentity& identity);

// The static description of the application, built once at start-up and never changed.
struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  std::set<std::string> granted_operations;  // shell operations the page may call
  AssetTable assets;
};

// Fails when the embedded page has no entry document.
Expected<AppContext> build_app_context(std::span<const StoredAsset> assets);

// Shell operations granted to the page's window: those of the shell operations' table
// (host/shell_operations.cpp). Everything else is refused.
std::set<std::string> granted_shell_operations();

}  // namespace drovanta
