// Joysticks: axis ranges scaled to a centre, half range and dead zone, and
// getjoy on a virtual SDL stick.
#include <cstring>

#include "core/app_state.h"
#include "app/input_devices.h"
#include "tests/app/input_fixture.h"

namespace {

TEST(JoystickScaling, FullRangeStick) {
  // X range 0..65535: centre 32767, halfRange 32767, dead zone d = 16383.
  JoystickAxis axis = MakeJoystickAxis(0, 65535);
  EXPECT_EQ(axis.centre, 32767u);
  EXPECT_EQ(axis.halfRange, 32767u);
  const struct {
    uint32_t pos;
    int32_t value;
  } cases[] = {
      {0, -1000},       {65535, 1000},    {32767, 0},
      {16384, 0},       {49150, 0},       // the dead zone's edges
      {16383, 0},       {16382, 0},       // (pos + d - centre) * 1000 / d truncates
      {16000, -23},     {8191, -500},     {49151, 0},
      {57343, 500},
  };
  for (auto& c : cases) EXPECT_EQ(ScaleJoystickAxis(c.pos, axis), c.value) << c.pos;
}

TEST(JoystickScaling, NarrowAndOffsetRanges) {
  // A range narrower than 2 has halfRange 1 and no d: always 0.
  JoystickAxis narrow = MakeJoystickAxis(5, 6);
  EXPECT_EQ(narrow.halfRange, 1u);
  EXPECT_EQ(ScaleJoystickAxis(0, narrow), 0);
  EXPECT_EQ(ScaleJoystickAxis(100, narrow), 0);
  // 1000..3000: centre 2000, d 500.
  JoystickAxis axis = MakeJoystickAxis(1000, 3000);
  EXPECT_EQ(ScaleJoystickAxis(1000, axis), -1000);
  EXPECT_EQ(ScaleJoystickAxis(3000, axis), 1000);
  EXPECT_EQ(ScaleJoystickAxis(1250, axis), -500);
  EXPECT_EQ(ScaleJoystickAxis(0, axis), -3000);  // below the range: signed, not wrapped
}

class Joystick : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_TRUE(virtual_.Attach(12)) << SDL_GetError();
    stick_ = virtual_.stick;
  }
  void TearDown() override {
    virtual_.Detach();
    InputTest::TearDown();
  }
  JoystickReport Read(uint32_t index, uint32_t expect) {
    ScriptBlock report(sizeof(JoystickReport));
    memset(report.As<uint8_t>(), 0x5A, sizeof(JoystickReport));
    EXPECT_EQ(CallBuiltin("getjoy", {index, report.addr}), expect);
    return *report.As<JoystickReport>();
  }
  VirtualStick virtual_;
  SDL_Joystick* stick_ = nullptr;
};

TEST_F(Joystick, AxesAndButtonsOfAVirtualStick) {
  SDL_JoystickSetVirtualAxis(stick_, 0, -32768);
  SDL_JoystickSetVirtualAxis(stick_, 1, 32767);
  SDL_JoystickSetVirtualButton(stick_, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(stick_, 11, SDL_PRESSED);
  JoystickReport r = Read(0, 1);
  EXPECT_EQ(r.x, -1000);
  EXPECT_EQ(r.y, 1000);
  EXPECT_EQ(r.buttons, 0x801u);
  SDL_JoystickSetVirtualAxis(stick_, 0, 1000);  // inside the dead zone
  SDL_JoystickSetVirtualAxis(stick_, 1, -8192);
  SDL_JoystickSetVirtualButton(stick_, 0, SDL_RELEASED);
  r = Read(0, 1);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.buttons, 0x800u);
  SDL_JoystickSetVirtualAxis(stick_, 1, -24576);  // position 8192: half way out
  EXPECT_EQ(Read(0, 1).y, -500);
}

TEST_F(Joystick, BadIndexOrInactiveGivesZeroAndAClearedReport) {
  for (uint32_t index : {4u, 0xFFFFFFFFu, 1u}) {
    JoystickReport r = Read(index, 0);
    EXPECT_EQ(r.x, 0) << index;
    EXPECT_EQ(r.y, 0) << index;
    EXPECT_EQ(r.buttons, 0u) << index;
  }
  g_appState.active = 0;
  JoystickReport r = Read(0, 0);
  EXPECT_EQ(r.buttons, 0u);
  g_appState.active = 1;
  EXPECT_EQ(CallBuiltin("getjoy", {0, 0}), 0u);  // no report: no crash
}

}  // namespace
