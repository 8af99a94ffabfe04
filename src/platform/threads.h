#pragma once

#include <cstddef>
#include <functional>

#include "common/expected.h"

namespace drovanta {

// Runs the function on a new thread with the given stack size and waits for it to finish.
// Fails with the system's error when the thread cannot be created.
Expected<void> run_on_thread_with_stack(std::size_t stack_bytes,
                                        const std::function<void()>& function);

}  // namespace drovanta

namespace drovanta {

// Lets the calling thread yield the processor to interactive work (the window, the page and its
// animation) whenever both want it. Best effort: failures are ignored.
void lower_current_thread_priority();

}  // namespace drovanta
