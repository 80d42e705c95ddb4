// Pages and presentation on SDL's dummy video driver: the page builtins, the
// colours each page depth shows, clipped and full uploads, updates from a
// script thread and the switch to full screen.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "gfx/plane/pages.h"
#include "gfx/plane/palette.h"
#include "platform/messages.h"
#include "platform/present.h"
#include "platform/window.h"
#include "platform/window_sdl.h"
#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/report_capture.h"
#include "tests/support/test_dir.h"

namespace {

constexpr int kW = 64, kH = 48;

uint32_t Call(const char* name, std::vector<uint32_t> args) {
  return BuiltinTable[FindBuiltin(name)].handler(args.data());
}

void Fill(Plane* p, uint32_t byte) {
  for (int32_t y = 0; y < GetPlaneHeight(p); ++y) memset(PixelAddressUnchecked(p, 0, y), static_cast<int>(byte), p->pitch);
}

}  // namespace

namespace {
intptr_t QuietProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }
}  // namespace

// Runs every test in renderer mode (1) and window-surface mode (0).
class PagesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena::Init());
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    InitGuiThread();
    ASSERT_TRUE(InitWindowSystem()) << SDL_GetError();
    SetDefaultConfiguration();
    g_config.screenWidth = kW;
    g_config.screenHeight = kH;
    g_config.screenDepth = 24;
    g_config.direct3D = GetParam();
    setenv("KELP_FRAME_DUMP_DIR", dumpDir_.c_str(), 1);
    WindowDesc desc{"pages", 0, 0, kW, kH, false, false, false};
    window_ = CreatePlatformWindow(desc, QuietProc);
    ASSERT_NE(window_, 0u);
    ASSERT_EQ(GetParam() ? StartRendererPresenter(window_) : StartSurfacePresenter(window_), 1);
    unsetenv("KELP_FRAME_DUMP_DIR");
    RegisterPageBuiltins();
    ASSERT_EQ(InitScreen(), 1);
    TakeReports();
  }
  void TearDown() override {
    ShutdownScreen();
    FreeAllPlanes();
    StopRendererPresenter();
    if (window_) DestroyPlatformWindow(window_);
    ShutdownWindowSystem();
  }
  // The frame most recently written to the dump folder.
  Frame LastFrame() {
    Frame f;
    const uint32_t n = PresentDumpedFrames();
    EXPECT_GT(n, 0u);
    char name[32];
    snprintf(name, sizeof name, "/frame-%05u.png", n - 1);
    EXPECT_TRUE(ReadFrame(dumpDir_ + name, &f));
    return f;
  }
  // Makes plane 0 of the given depth, the view page.
  Plane* Page(int depth) {
    EXPECT_EQ(CreatePlane(0, kW, kH, depth), 1);
    return GetPlane(0);
  }

  WindowId window_ = 0;
  TestDir dumps_;
  const std::string& dumpDir_ = dumps_.path();
};

TEST_P(PagesTest, PageBuiltinsCheckIdsAndSlots) {
  struct Case {
    const char* builtin;
    uint32_t id;
    uint32_t result;
    const char* message;  // start of the reported text, or null
  };
  ASSERT_EQ(CreatePlane(5, 4, 4, 24), 1);
  const Case cases[] = {
      {"vpage", 1024, 0, "SetViewPage : "},    {"vpage", 0xFFFFFFFFu, 0, "SetViewPage : "},
      {"vpage", 9, 0, nullptr},                {"vpage", 5, 1, nullptr},
      {"apage", 1024, 0, "SetActivePage : "},  {"apage", 9, 0, nullptr},
      {"apage", 5, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.builtin) + " " + std::to_string(c.id));
    TakeReports();
    EXPECT_EQ(Call(c.builtin, {c.id}), c.result);
    const std::vector<std::string> reports = TakeReports();
    if (c.message) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].rfind(c.message, 0), 0u);
    } else {
      EXPECT_TRUE(reports.empty());
    }
  }
  EXPECT_EQ(PageState.viewPage, 5u);
  EXPECT_EQ(PageState.activePage, 5u);
}

TEST_P(PagesTest, ScreenStartMakesPlaneZeroAndShutdownFreesBothPages) {
  const Plane* p = GetPlane(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPlaneWidth(p), kW);
  EXPECT_EQ(GetPlaneHeight(p), kH);
  EXPECT_EQ(GetPlaneDepth(p), 24);
  ASSERT_EQ(CreatePlane(7, 2, 2, 8), 1);
  ASSERT_EQ(SetActivePage(7), 1);
  EXPECT_EQ(ShutdownScreen(), 1);
  EXPECT_EQ(GetPlane(0), nullptr);
  EXPECT_EQ(GetPlane(7), nullptr);
}

TEST_P(PagesTest, EachPageDepthShowsItsColours) {
  struct Case {
    int depth;
    std::vector<uint8_t> pixel;  // bytes of pixel (3, 2)
    uint32_t shown;
  };
  SetGlobalPaletteEntry(77, 0x00123456);
  ApplyGlobalPalette();
  const Case cases[] = {
      {8, {77}, 0x123456},
      {16, {0xFF, 0x7F}, 0xFFFFFF},                           // white, top bit ignored
      {16, {(1 << 5) | 8, 4 << 2}, (32u << 16) | (8u << 8) | 65u},  // c * 255 / 31 rounded down
      {24, {0x11, 0x22, 0x33}, 0x332211},
      {32, {0x11, 0x22, 0x33, 0x80}, 0x332211},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Plane* page = Page(c.depth);
    memcpy(GetPixelAddress(page, 3, 2), c.pixel.data(), c.pixel.size());
    ASSERT_EQ(Call("update", {0}), 1u);
    const Frame f = LastFrame();
    ASSERT_EQ(f.w, kW);
    ASSERT_EQ(f.h, kH);
    EXPECT_EQ(f.At(3, 2), c.shown);
    EXPECT_EQ(f.At(0, 0), c.depth == 8 ? (ScreenPalette[0].rgbRed << 16u) : 0u);
    if (!GetParam()) {  // the window surface got the same pixel, 1:1
      SDL_Surface* s = SDL_GetWindowSurface(GetSdlWindow(window_));
      ASSERT_NE(s, nullptr);
      uint32_t word = 0;
      memcpy(&word, static_cast<uint8_t*>(s->pixels) + 2 * s->pitch + 3 * s->format->BytesPerPixel,
             s->format->BytesPerPixel);
      uint8_t r, g, b;
      SDL_GetRGB(word, s->format, &r, &g, &b);
      EXPECT_EQ((r << 16u) | (g << 8u) | b, c.shown);
    }
  }
}

TEST_P(PagesTest, UpdateUploadsOnlyTheClippedRectangle) {
  Plane* page = GetPlane(0);
  // The rectangle at every byte offset: scripts pack their variables.
  const ScriptAddr block = arena::Alloc(16 + 3);
  Frame f;
  for (uint32_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    Fill(page, 0x00);
    ASSERT_EQ(PresentViewPage(nullptr), 1);  // all black, clears the full-upload flag
    Fill(page, 0xFF);
    const PlaneRect corner{-10, -10, 5, 5};
    memcpy(arena::Ptr(block + offset), &corner, sizeof corner);
    ASSERT_EQ(Call("update", {block + offset}), 1u);
    f = LastFrame();
    EXPECT_EQ(f.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(f.At(4, 4), 0xFFFFFFu);
    EXPECT_EQ(f.At(5, 4), 0u);
    EXPECT_EQ(f.At(4, 5), 0u);
    EXPECT_EQ(f.At(kW - 1, kH - 1), 0u);
  }
  arena::Free(block);
  const ScriptAddr rect = arena::Alloc(16);

  // Wholly right of the screen: nothing shown, no frame.
  const uint32_t frames = PresentDumpedFrames();
  *arena::PtrAs<PlaneRect>(rect) = PlaneRect{kW, 0, kW + 10, 10};
  EXPECT_EQ(Call("update", {rect}), 0u);
  EXPECT_EQ(PresentDumpedFrames(), frames);
  EXPECT_EQ(Call("update", {16}), 0u);  // not script memory

  // After a resize the next update takes the whole page (in renderer mode
  // even when its rectangle misses the screen).
  ASSERT_EQ(ResetPresenterAfterResize(), 1);
  *arena::PtrAs<PlaneRect>(rect) = GetParam() ? PlaneRect{kW, 0, kW + 10, 10} : PlaneRect{0, 0, 1, 1};
  ASSERT_EQ(Call("update", {rect}), 1u);
  *arena::PtrAs<PlaneRect>(rect) = PlaneRect{0, 0, 1, 1};
  f = LastFrame();
  EXPECT_EQ(f.At(kW - 1, kH - 1), 0xFFFFFFu);

  // So does the one after SDL reports that the renderer lost its device.
  if (GetParam()) {
    Fill(page, 0x00);
    SDL_Event lost{};
    lost.type = SDL_RENDER_DEVICE_RESET;
    ASSERT_EQ(SDL_PushEvent(&lost), 1);
    ASSERT_EQ(Call("update", {rect}), 1u);
    EXPECT_EQ(LastFrame().At(kW - 1, kH - 1), 0u);
  }
  arena::Free(rect);
}

TEST_P(PagesTest, UpdateReportsAFailedUpload) {
  // A view page smaller than the rectangle asked for.
  ASSERT_EQ(CreatePlane(3, 8, 8, 24), 1);
  ASSERT_EQ(SetViewPage(3), 1);
  ASSERT_EQ(PresentViewPage(nullptr), 1);
  const PlaneRect offPage{20, 20, 30, 30};
  EXPECT_EQ(PresentViewPage(&offPage), 0);
  // No view page at all.
  PageState.viewPage = 0;
  FreePlane(3);
  PageState.viewPage = 3;
  EXPECT_EQ(PresentViewPage(nullptr), 0);
  PageState.viewPage = 0;
  // No presenter.
  StopRendererPresenter();
  EXPECT_EQ(PresentViewPage(nullptr), 0);
}

TEST_P(PagesTest, UpdateFromAScriptThreadIsPresentedOnTheGuiThread) {
  Plane* page = Page(32);
  Fill(page, 0x40);
  std::atomic<int> result{-1};
  std::thread script([&] {
    LockScreen();  // sprite drawing holds the lock while it paints
    Fill(page, 0x80);
    UnlockScreen();
    result = PresentViewPage(nullptr);
  });
  WaitServingSends([&] { return result.load() != -1; });
  script.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(LastFrame().At(10, 10), 0x808080u);
  RepaintPresentedFrame();  // an expose repaints the kept frame
}

TEST_P(PagesTest, FullScreenSwitchesBothWays) {
  EXPECT_EQ(PresentSetFullScreen(1), 1);
  EXPECT_EQ(PresentIsFullScreen(), 1);
  EXPECT_EQ(PresentViewPage(nullptr), 1);
  EXPECT_EQ(PresentSetFullScreen(0), 1);
  EXPECT_EQ(PresentIsFullScreen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PagesTest, ::testing::Values(1, 0),
                         [](const auto& info) { return info.param ? "Renderer" : "Surface"; });
