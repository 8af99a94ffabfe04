#pragma once

#include <filesystem>
#include <string>

namespace drovanta {

// The path of a manifest entry inside the installation directory: the directory joined with
// each of the name's parts (see manifest_name_parts). The name must already have passed
// check_manifest_name.
std::filesystem::path install_path(const std::string& install_dir, const std::string& name);

}  // namespace drovanta
