#include <cstdlib>

#include "platform/fatal.h"

namespace drovanta {

// SIGABRT: no atexit handlers or static destructors run, and a core dump can be taken.
void end_process_fail_fast() {
  std::abort();
}

}  // namespace drovanta
