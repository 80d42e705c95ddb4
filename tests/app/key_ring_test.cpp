// Typed characters: what key_get returns for keys and text, the ring's
// overflow, and a reader racing the writer.
#include <atomic>
#include <thread>

#include "app/input_state.h"
#include "tests/app/input_fixture.h"

namespace {

using KeyRingTest = InputTest;

std::vector<int32_t> Drain() {
  std::vector<int32_t> out;
  for (int i = 0; i < 1000; ++i) {
    int32_t c = static_cast<int32_t>(CallBuiltin("key_get", {}));
    out.push_back(c);
    if (c == 0) break;
  }
  return out;
}

TEST_F(KeyRingTest, KeysAndTextBecomeCodePage932Characters) {
  PushKey(SDL_SCANCODE_A, SDLK_a, true);
  PushText("a");
  PushKey(SDL_SCANCODE_A, SDLK_a, false);
  PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  PushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
  PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, KMOD_LCTRL);
  PushKey(SDL_SCANCODE_C, SDLK_c, true, KMOD_LCTRL);
  PushKey(SDL_SCANCODE_C, SDLK_c, false, KMOD_LCTRL);
  PushKey(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  PushText("\xE3\x81\x82");  // HIRAGANA A: 0x82 0xA0 in code page 932
  Pump();
  EXPECT_EQ(Drain(), (std::vector<int32_t>{97, 13, 8, 27, 3, -126, -96, 0}));
}

TEST_F(KeyRingTest, NothingIsTypedWhileAltIsHeld) {
  PushKey(SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_LALT);
  PushKey(SDL_SCANCODE_X, SDLK_x, true, KMOD_LALT);
  PushText("x");
  PushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, true, KMOD_LALT);
  PushKey(SDL_SCANCODE_LALT, SDLK_LALT, false);
  PushKey(SDL_SCANCODE_TAB, SDLK_TAB, true);
  PushKey(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true);
  // The right Alt as a plain Alt, then as AltGr: only AltGr types.
  PushKey(SDL_SCANCODE_RALT, SDLK_RALT, true, KMOD_RALT);
  PushText("y");
  PushKey(SDL_SCANCODE_RALT, SDLK_RALT, false);
  PushKey(SDL_SCANCODE_RALT, SDLK_MODE, true, KMOD_MODE);
  PushText("@");
  PushKey(SDL_SCANCODE_RALT, SDLK_MODE, false);
  Pump();
  EXPECT_EQ(Drain(), (std::vector<int32_t>{9, 13, '@', 0}));
}

TEST_F(KeyRingTest, OverflowKeepsTheLast511AndKeyInitEmpties) {
  for (int i = 0; i < 600; ++i) KeyRingPut(static_cast<uint8_t>(i % 100 + 1));
  std::vector<int32_t> got = Drain();
  ASSERT_EQ(got.size(), 512u);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(got[i], (i + 89) % 100 + 1) << i;
  EXPECT_EQ(got[511], 0);

  PushText("xyz");
  Pump();
  EXPECT_EQ(CallBuiltin("key_init", {}), 1u);
  EXPECT_EQ(CallBuiltin("key_get", {}), 0u);
}

// A writer that keeps overflowing the ring against a reader. The writer
// types 600 copies of 1, then 600 of 2, and so on: a ring that hands out its
// characters in order never gives a smaller value after a larger one, never
// gives more than were typed, and holds no more than 511 at the end.
TEST_F(KeyRingTest, ReaderRacingAnOverflowingWriterStaysInOrder) {
  constexpr int kEpochs = 255, kBurst = 600;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int e = 1; e <= kEpochs; ++e)
      for (int i = 0; i < kBurst; ++i) KeyRingPut(static_cast<uint8_t>(e));
    done = true;
  });
  int reads = 0, outOfOrder = 0;
  int last = 0;
  while (!done.load()) {
    int c = static_cast<uint8_t>(KeyRingGet());
    if (c == 0) continue;
    ++reads;
    if (c < last) ++outOfOrder;
    last = c;
  }
  writer.join();
  int rest = 0;
  for (int c; (c = static_cast<uint8_t>(KeyRingGet())) != 0; ++rest) {
    if (c < last) ++outOfOrder;
    last = c;
  }
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_LE(rest, 511);
  EXPECT_LE(reads + rest, kEpochs * kBurst);
}

}  // namespace
