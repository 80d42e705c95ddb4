// The records the input builtins write, at every byte offset: scripts pack
// their variables, so a record may start at any byte. Each call must write
// the same words as at an aligned address (the sanitizer build traps a typed
// access at an odd one). cur_clip's rectangle is read at every offset in
// mouse_test.cpp, on a real window.
#include <cstring>
#include <functional>

#include "core/app_state.h"
#include "core/config.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "tests/app/input_fixture.h"

namespace {

// A virtual joystick beside the mouse of the input fixture.
class OddRecords : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_TRUE(stick_.Attach(4)) << SDL_GetError();
  }
  void TearDown() override {
    stick_.Detach();
    InputTest::TearDown();
  }
  VirtualStick stick_;
};

std::vector<int32_t> Words(ScriptAddr at, size_t count) {
  std::vector<int32_t> words(count);
  memcpy(words.data(), arena::Ptr(at), count * 4);
  return words;
}

TEST_F(OddRecords, InputRecordsAtEveryByteOffset) {
  struct RecordCase {
    const char* label;
    std::function<void()> prepare;  // the state the call reports
    std::function<uint32_t(ScriptAddr)> call;
    std::function<void(ScriptAddr)> check;  // the record afterwards
  };
  const RecordCase cases[] = {
      {"getpoint: position and a click",
       [] {
         PushButton(SDL_BUTTON_RIGHT, true, 1, 100, 60);
         PushButton(SDL_BUTTON_RIGHT, false, 1, 100, 60);
         Pump();
       },
       [](ScriptAddr at) { return CallBuiltin("getpoint", {at}); },
       [](ScriptAddr at) { EXPECT_EQ(Words(at, 4), (std::vector<int32_t>{100, 60, 0, 1 << 17})); }},
      {"getmouse: the buttons held",
       [] {
         g_config.directInput = 0;
         PushButton(SDL_BUTTON_LEFT, true, 1);
         PushButton(SDL_BUTTON_MIDDLE, true, 1);
         Pump();
       },
       [](ScriptAddr at) { return CallBuiltin("getmouse", {at}); },
       [](ScriptAddr at) { EXPECT_EQ(Words(at, 4), (std::vector<int32_t>{0, 0, 0, 5})); }},
      {"getmouse: motion and wheel",
       [] {
         g_config.directInput = 1;
         PushMotion(10, 10, 5, -3);
         PushWheel(1);
         Pump();
       },
       [](ScriptAddr at) { return CallBuiltin("getmouse", {at}); },
       [](ScriptAddr at) { EXPECT_EQ(Words(at, 3), (std::vector<int32_t>{5, -3, 120})); }},
      {"getjoy: axes and buttons",
       [this] {
         SDL_JoystickSetVirtualAxis(stick_.stick, 0, -32768);
         SDL_JoystickSetVirtualAxis(stick_.stick, 1, 32767);
         SDL_JoystickSetVirtualButton(stick_.stick, 2, SDL_PRESSED);
       },
       [](ScriptAddr at) { return CallBuiltin("getjoy", {0, at}); },
       [](ScriptAddr at) { EXPECT_EQ(Words(at, 3), (std::vector<int32_t>{-1000, 1000, 4})); }},
  };
  for (const RecordCase& c : cases) {
    for (uint32_t offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << c.label << " at offset " << offset);
      ScriptBlock block(24);
      memset(arena::Ptr(block.addr), 0x5A, 24);
      c.prepare();
      EXPECT_EQ(c.call(block.addr + offset), 1u);
      c.check(block.addr + offset);
    }
  }
}

}  // namespace
