#pragma once

namespace drovanta {

// Starts the launcher and runs it until its window is closed; returns the exit code.
int run_launcher();

}  // namespace drovanta
