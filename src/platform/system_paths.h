#pragma once

#include <memory>

#include "platform/services.h"

namespace drovanta {

// The system's paths (those the shell hands to commands), for start-up work done before any
// window exists. Implemented by the platform backend.
std::unique_ptr<Paths> create_system_paths();

}  // namespace drovanta
