#pragma once

#include <filesystem>
#include <string>

namespace drovanta {

// The path of a manifest entry inside the installation directory. The name's components are
// split at '\' as well as '/' (manifests are written with either) and empty ones are skipped.
// The name must already have passed check_manifest_name.
std::filesystem::path install_path(const std::string& install_dir, const std::string& name);

}  // namespace drovanta
