#include "common/fatal.h"

#include <cstdlib>

#include "common/diag.h"

namespace drovanta {

void fatal(std::string_view message) {
  diag::err(message);
  std::abort();
}

}  // namespace drovanta
