#include "platform/fatal.h"

#include <exception>
#include <string>

namespace drovanta {
namespace {

std::string terminate_reason() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate was called with no exception in flight";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return std::string("uncaught exception: ") + error.what();
  } catch (...) {
    return "uncaught exception of a type not derived from std::exception";
  }
}

[[noreturn]] void end_on_terminate() noexcept {
  // Out of memory, the message itself may fail: the end must come all the same.
  try {
    fatal(terminate_reason());
  } catch (...) {
    end_process_fail_fast();
  }
}

}  // namespace

void route_terminate_to_fail_fast() {
  std::set_terminate(&end_on_terminate);
}

}  // namespace drovanta
