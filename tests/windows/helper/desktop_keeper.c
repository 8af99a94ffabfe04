/* Holds wine's desktop open for a whole test run. Wine starts the desktop's process (explorer)
 * for the first program that needs a window and ends it a while after the last one is gone; the
 * explorer a test starts inherits that test's standard error, and ctest waits for that pipe, so
 * each window test would last until its explorer ended. Started first, with nothing to inherit,
 * this program keeps one explorer for every test. Prints "ready" once the desktop is up, then
 * waits for messages until it is ended.
 * Usage: desktop_keeper.exe */
#include <windows.h>
#include <stdio.h>

int main(void) {
  /* Asking for the desktop window starts the desktop's process when there is none. */
  if (GetDesktopWindow() == NULL) return 1;
  /* A message-only window: it takes part in no broadcast and is seen by no window search. */
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                GetModuleHandleW(NULL), NULL);
  if (window == NULL) return 1;
  printf("ready\n");
  fflush(stdout);
  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
