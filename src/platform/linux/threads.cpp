/*
 * Runs a function on a pthread with a chosen stack size while the caller blocks, and lowers the
 * calling thread's scheduling priority.
 */
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/threads.h"

namespace drovanta {
namespace {

void* run_function(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

}  // namespace

Expected<void> run_on_thread_with_stack(std::size_t stack_bytes,
                                        const std::function<void()>& function) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    // The thread receives only the address of the caller's function, which stays valid because the
    // join below waits for the thread to end.
    error = pthread_create(&thread, &attributes, &run_function,
                           const_cast<std::function<void()>*>(&function));
  }
  pthread_attr_destroy(&attributes);
  // pthread calls return their error code instead of setting errno; no thread exists to join here.
  if (error != 0) return fail(std::string(std::strerror(error)));
  pthread_join(thread, nullptr);
  return {};
}

void lower_current_thread_priority() {
  // On Linux the nice value belongs to the thread, not the whole process.
  const auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread_id, 10);
}

}  // namespace drovanta
