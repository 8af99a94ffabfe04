/*
 * Opens a real launcher window for each fixture test and compares its state and callbacks with
 * what Win32 itself reports about the handle. The window lives on the test's thread, so posted
 * work such as closing takes effect only once the test pumps messages. The fixture records resize
 * and destroy events for the tests to read. One further test needs no window and looks for the
 * icon in the built launcher.
 */
#include "shell/webview2/win32_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/page_background.h"
#include "integration/platform/windows/windows_fixtures.h"
#include "shell/webview2/window_placement.h"

namespace drovanta::webview2_shell {
namespace {

// Handles this thread's messages until the window is gone.
void run_until_destroyed(const bool& destroyed) {
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, and both end the loop. The flag is a
  // reference because the window's destroy event sets it while a message is dispatched.
  MSG message{};
  while (!destroyed && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

// The primary monitor without the taskbar. The point (0, 0) lies on that monitor by definition,
// and cbSize must be set before the call or it fails.
RECT primary_work_area() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first callback keeps each new client area and the last one notes the destruction; the
    // two between are not needed here. All of them point into the fixture.
    Win32Window::Events events{
        [this](const RECT& client) { resized_.push_back(client); },
        [] {},
        [] {},
        [this] { destroyed_ = true; },
    };
    auto created = window_.create(config_, std::move(events));
    ASSERT_TRUE(created) << created.error();
  }

  WindowConfig config_;
  std::vector<RECT> resized_;
  bool destroyed_ = false;
  // Declared last and so destroyed first: resized_ and destroyed_ still exist if the window fires
  // events while it goes away.
  Win32Window window_;
};

TEST_F(Win32WindowTest, OpensFramelessAtTheScaledSizeWhereThePlacementPutsIt) {
  const UINT dpi = GetDpiForWindow(window_.handle());
  // Uses the window's own DPI, so the test holds at any display scaling.
  const RECT expected = centered_window_rect(primary_work_area(), 1280, 720, dpi);
  RECT outer{};
  GetWindowRect(window_.handle(), &outer);
  EXPECT_EQ(outer.left, expected.left);
  EXPECT_EQ(outer.top, expected.top);
  EXPECT_EQ(outer.right, expected.right);
  EXPECT_EQ(outer.bottom, expected.bottom);

  // No caption or border: the page gets the whole window.
  const WindowState state = window_.state();
  EXPECT_EQ(state.title, "Drovanta Launcher");
  EXPECT_EQ(state.inner_width, state.outer_width);
  EXPECT_EQ(state.inner_height, state.outer_height);
  EXPECT_EQ(state.inner_x, state.outer_x);
  EXPECT_EQ(state.inner_y, state.outer_y);
  // Creating the window must already have reported a size, since no message has been pumped by
  // now.
  ASSERT_FALSE(resized_.empty());
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height.
  EXPECT_EQ(resized_.back().right, expected.right - expected.left);
  EXPECT_EQ(resized_.back().bottom, expected.bottom - expected.top);
  EXPECT_FALSE(state.visible);  // shown only once asked
}

TEST_F(Win32WindowTest, CannotBeResizedAndHasNoCaptionToGrab) {
  const LONG_PTR style = GetWindowLongPtrW(window_.handle(), GWL_STYLE);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  // The taskbar button and the system menu minimise and maximise it.
  EXPECT_NE(style & WS_MINIMIZEBOX, 0);
  EXPECT_NE(style & WS_MAXIMIZEBOX, 0);

  RECT outer{};
  GetWindowRect(window_.handle(), &outer);
  // WM_NCHITTEST takes screen coordinates, which is why the points are built from the outer
  // rectangle. HTCLIENT means that Windows treats the spot as page content and offers no moving or
  // sizing there.
  auto hit = [&](LONG x, LONG y) {
    return SendMessageW(window_.handle(), WM_NCHITTEST, 0, MAKELPARAM(x, y));
  };
  EXPECT_EQ(hit(outer.left, outer.top), HTCLIENT);
  EXPECT_EQ(hit(outer.left + 200, outer.top + 5), HTCLIENT);
  // Right and bottom are exclusive, so the last pixel inside is one less.
  EXPECT_EQ(hit(outer.right - 1, outer.bottom - 1), HTCLIENT);
  EXPECT_EQ(hit(outer.right + 10, outer.top + 5), HTNOWHERE);
}

TEST_F(Win32WindowTest, MinimisesAndClosesOnRequest) {
  window_.show();
  EXPECT_TRUE(window_.state().visible);
  window_.minimize();
  EXPECT_TRUE(window_.state().minimized);

  // Closing waits for the message loop, so the page's call is answered first.
  window_.close();
  EXPECT_FALSE(destroyed_);
  run_until_destroyed(destroyed_);
  EXPECT_TRUE(destroyed_);
  // The object must also forget its handle, which names no window any more.
  EXPECT_EQ(window_.handle(), nullptr);
}

TEST_F(Win32WindowTest, TogglingMaximisesIntoTheWorkAreaAndRestoresThePlacement) {
  window_.show();
  // Taken after show(), so it is the normal placement that the second toggle has to bring back.
  RECT before{};
  GetWindowRect(window_.handle(), &before);

  window_.toggle_maximize();
  ASSERT_TRUE(window_.state().maximized);
  // The page fills exactly what is visible: the work area, nothing beyond its edges.
  const RECT work = primary_work_area();
  // A maximised window with a sizing frame usually reaches past the work area by the frame's
  // width; here the inner area must match it exactly.
  const WindowState maximized = window_.state();
  EXPECT_EQ(maximized.inner_x, work.left);
  EXPECT_EQ(maximized.inner_y, work.top);
  EXPECT_EQ(maximized.inner_width, work.right - work.left);
  EXPECT_EQ(maximized.inner_height, work.bottom - work.top);
  ASSERT_FALSE(resized_.empty());
  EXPECT_EQ(resized_.back().right, work.right - work.left);
  EXPECT_EQ(resized_.back().bottom, work.bottom - work.top);

  window_.toggle_maximize();
  EXPECT_FALSE(window_.state().maximized);
  RECT after{};
  GetWindowRect(window_.handle(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(Win32WindowTest, TheWindowClassShowsTheExecutablesIcon) {
  // The class loads the icon group from the program's own resources; a test program carries
  // them only when its build adds the launcher's resource script.
  if (FindResourceW(nullptr, MAKEINTRESOURCEW(kWindowIconResource), RT_GROUP_ICON) == nullptr) {
    GTEST_SKIP() << "this test program carries no icon group " << kWindowIconResource;
  }
  // The large icon and the small one are separate class fields, so each is checked.
  EXPECT_NE(GetClassLongPtrW(window_.handle(), GCLP_HICON), 0u);
  EXPECT_NE(GetClassLongPtrW(window_.handle(), GCLP_HICONSM), 0u);
}

// Before the web view draws, the window itself shows: in the page's colour, never white.
TEST_F(Win32WindowTest, ErasesItsBackgroundInThePagesColour) {
  RECT client{};
  GetClientRect(window_.handle(), &client);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's device context, because a bitmap compatible with a new memory context
  // would be monochrome and lose the colour.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // White first, so a window that paints nothing leaves white behind and fails the comparison.
  FillRect(memory, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  // The message carries the context to paint into, so the hidden window can draw into the bitmap
  // without being shown.
  SendMessageW(window_.handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
  const COLORREF painted = GetPixel(memory, client.right / 2, client.bottom / 2);
  // A bitmap cannot be deleted while it is selected into a context, so the earlier one goes back
  // first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EXPECT_EQ(painted, RGB(kPageBackground.red, kPageBackground.green, kPageBackground.blue));
}

TEST(LauncherExecutable, CarriesTheIconGroupTheWindowClassLoads) {
  const auto launcher = testing::build_output(L"drovanta-launcher.exe");
  // Loaded as data only: the launcher's resources can be read but none of its code runs.
  HMODULE resources = LoadLibraryExW(launcher.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(resources, nullptr) << "cannot read " << launcher.string() << " (built?)";
  EXPECT_NE(FindResourceW(resources, MAKEINTRESOURCEW(kWindowIconResource), RT_GROUP_ICON),
            nullptr);
  for (int size : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(resources, MAKEINTRESOURCEW(kWindowIconResource), IMAGE_ICON, size,
                             size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << size;
    // An icon loaded without LR_SHARED belongs to the caller.
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
  FreeLibrary(resources);
}

TEST_F(Win32WindowTest, AReleasedButtonStartsNoMove) {
  window_.show();
  RECT before{};
  GetWindowRect(window_.handle(), &before);
  window_.start_dragging();  // no button is held in the test
  // Empties the queue before measuring, so a move that was merely posted would have happened by
  // now.
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  RECT after{};
  GetWindowRect(window_.handle(), &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
}

}  // namespace
}  // namespace drovanta::webview2_shell
