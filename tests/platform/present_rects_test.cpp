// Where the presented picture lands on the output: the full-screen
// letterbox, and a movie's video rectangle placed inside it.
#include <gtest/gtest.h>

#include "platform/present.h"
#include "platform/video_overlay.h"

namespace {

// Runs two pure rectangle calculations over tables of cases: ComputeLetterbox fits the screen into
// the output, and PlaceVideoRect maps a movie rectangle from screen coordinates into such a box.
// For 1280x720 on 1920x1200 the smaller scale, 1.5, gives 1920x1080, and the 120 spare rows are
// split into 60 above and below.
TEST(LetterboxTest, FullScreenKeepsTheAspectRatio) {
  struct Case {
    int32_t screenW, screenH, fullScreen, fixed, outW, outH;
    PresentRect want;
  };
  const Case cases[] = {
      {1280, 720, 1, 1, 1920, 1200, {0, 60, 1920, 1080}},
      {1280, 720, 1, 1, 1280, 1024, {0, 152, 1280, 720}},
      {640, 480, 1, 1, 1920, 1080, {240, 0, 1440, 1080}},
      {1280, 720, 1, 1, 1920, 1080, {0, 0, 1920, 1080}},
      {1280, 720, 0, 1, 1000, 900, {0, 0, 1000, 900}},  // a window stretches
      {1280, 720, 1, 0, 1920, 1200, {0, 0, 1920, 1200}},
  };
  for (const Case& c : cases) {
    const PresentRect r = ComputeLetterbox(c.screenW, c.screenH, c.fullScreen, c.fixed, c.outW, c.outH);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(MediaRules, VideoRectangleFollowsThePresentation) {
  const struct {
    const char* name;
    PresentRect box;
    // Holds left, top, right and bottom edges, unlike PresentRect, which holds a position and a
    // size.
    VideoRect rect;
    PresentRect want;
  } cases[] = {
      {"empty: the whole letterbox", {30, 0, 580, 480}, {0, 0, 0, 0}, {30, 0, 580, 480}},
      {"mirrored counts as empty", {0, 0, 640, 480}, {100, 0, 50, 10}, {0, 0, 640, 480}},
      {"window of the screen's size", {0, 0, 320, 240}, {10, 20, 110, 70}, {10, 20, 100, 50}},
      {"window twice the screen", {0, 0, 640, 480}, {10, 20, 110, 70}, {20, 40, 200, 100}},
      {"letterboxed full screen", {160, 0, 960, 720}, {10, 20, 110, 70}, {190, 60, 300, 150}},
      {"surface full screen offset", {40, 30, 320, 240}, {10, 20, 110, 70}, {50, 50, 100, 50}},
  };
  for (const auto& c : cases) {
    // The screen is 320x240, so a 960x720 box scales by 3. With the box at x 160, left edge 10
    // lands at 160 + 30 = 190, and the width 110 - 10 becomes 300.
    const PresentRect r = PlaceVideoRect(c.box, 320, 240, c.rect);
    EXPECT_EQ(r.x, c.want.x) << c.name;
    EXPECT_EQ(r.y, c.want.y) << c.name;
    EXPECT_EQ(r.w, c.want.w) << c.name;
    EXPECT_EQ(r.h, c.want.h) << c.name;
  }
}

}  // namespace
