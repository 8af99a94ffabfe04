#pragma once

namespace drovanta {

// Makes writing diagnostics safe whatever the process was started with: a closed standard
// stream is reopened on the null device (so no file opened later can take its number), and a
// closed pipe no longer kills the process.
void protect_standard_streams();

}  // namespace drovanta
