#include <unistd.h>

#include "host/startup.h"

int main() {
  int code = drovanta::run_launcher();
  // End at once: worker tasks (a download, an open dialog) are dropped with the process rather
  // than waited for, and diagnostics are written unbuffered, so nothing is lost.
  _exit(code);
}
