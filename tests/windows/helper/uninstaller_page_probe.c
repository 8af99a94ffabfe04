/* Starts an uninstaller with its pages, goes on to its components page and checks what a player
 * sees there: every box label whole within the list, and no "Space required" line. Cancels the
 * uninstaller and ends it. Usage: uninstaller_page_probe.exe "<uninstaller command line>"
 * Exit code 0: the page is right; 1: it is not (said on standard output); 2: the probe failed. */
// windows.h first: the others need its types.
#include <windows.h>

#include <commctrl.h>
#include <stdio.h>
#include <wchar.h>

static DWORD uninstaller_pid;
static HWND found;

static BOOL CALLBACK find_dialog(HWND window, LPARAM unused) {
  (void)unused;
  DWORD pid = 0;
  wchar_t class_name[64];
  GetWindowThreadProcessId(window, &pid);
  if (pid == uninstaller_pid && IsWindowVisible(window) && GetClassNameW(window, class_name, 64) &&
      wcscmp(class_name, L"#32770") == 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK find_tree(HWND window, LPARAM unused) {
  (void)unused;
  wchar_t class_name[64];
  if (IsWindowVisible(window) && GetClassNameW(window, class_name, 64) &&
      wcscmp(class_name, WC_TREEVIEWW) == 0) {
    found = window;
    return FALSE;
  }
  return TRUE;
}

static int space_lines;
static BOOL CALLBACK find_space_text(HWND window, LPARAM unused) {
  (void)unused;
  wchar_t text[256] = L"";
  DWORD_PTR length = 0;
  /* WM_GETTEXT is carried across processes by the system. */
  SendMessageTimeoutW(window, WM_GETTEXT, 256, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, &length);
  if (IsWindowVisible(window) && wcsstr(text, L"Space required") != NULL) {
    wprintf(L"visible: \"%ls\"\n", text);
    ++space_lines;
  }
  return TRUE;
}

static HWND wait_for(HWND (*find)(HWND), HWND parent) {
  for (int i = 0; i < 600; ++i) {
    HWND window = find(parent);
    if (window != NULL) return window;
    Sleep(100);
  }
  return NULL;
}

static HWND uninstaller_dialog(HWND unused) {
  (void)unused;
  found = NULL;
  EnumWindows(find_dialog, 0);
  return found;
}

static HWND components_tree(HWND dialog) {
  found = NULL;
  EnumChildWindows(dialog, find_tree, 0);
  return found;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  static wchar_t line[4096];
  wcsncpy(line, argv[1], 4095);
  STARTUPINFOW start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) {
    wprintf(L"cannot start: %ls\n", argv[1]);
    return 2;
  }
  uninstaller_pid = process.dwProcessId;
  int result = 2;
  HWND dialog = wait_for(uninstaller_dialog, NULL);
  if (dialog == NULL) {
    wprintf(L"no uninstaller window\n");
    goto end;
  }
  /* The confirmation page first; Next (IDOK) leads to the components. */
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
  HWND tree = wait_for(components_tree, dialog);
  if (tree == NULL) {
    wprintf(L"no components page\n");
    goto end;
  }
  Sleep(500); /* the page's show function runs right after the list is filled */

  /* The label rectangles, read through memory in the uninstaller's process. */
  RECT client;
  GetClientRect(tree, &client);
  RECT* remote = VirtualAllocEx(process.hProcess, NULL, sizeof(RECT), MEM_COMMIT | MEM_RESERVE,
                                PAGE_READWRITE);
  if (remote == NULL) {
    wprintf(L"no memory in the uninstaller\n");
    goto end;
  }
  int labels = 0, cut = 0;
  for (HTREEITEM item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0); item != NULL;
       item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)item)) {
    RECT rect;
    *(HTREEITEM*)&rect = item;
    SIZE_T moved = 0;
    if (!WriteProcessMemory(process.hProcess, remote, &rect, sizeof rect, &moved) ||
        !SendMessageW(tree, TVM_GETITEMRECT, TRUE, (LPARAM)remote) ||
        !ReadProcessMemory(process.hProcess, remote, &rect, sizeof rect, &moved)) {
      wprintf(L"cannot read a label's place\n");
      goto end;
    }
    ++labels;
    wprintf(L"label %d: %ld to %ld of %ld\n", labels, rect.left, rect.right, client.right);
    if (rect.right > client.right) ++cut;
  }
  EnumChildWindows(dialog, find_space_text, 0);
  if (labels < 2) {
    wprintf(L"only %d labels\n", labels);
  } else {
    result = cut == 0 && space_lines == 0 ? 0 : 1;
    if (cut != 0) wprintf(L"%d labels cut off\n", cut);
  }

end:
  if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    HWND window = uninstaller_dialog(NULL);
    if (window != NULL) PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_TIMEOUT) {
      TerminateProcess(process.hProcess, 9);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
