// The wallpaper builtin: accepted, changes nothing, returns 1.
#include "app/desktop_builtins.h"

#include <gtest/gtest.h>

#include "script/vm/builtins.h"

TEST(Desktop, WallpaperReturnsOneForEveryStyle) {
  RegisterDesktopBuiltins();
  int row = FindBuiltin("wallpaper");
  ASSERT_EQ(row, 272);
  ASSERT_NE(BuiltinTable[row].handler, nullptr);
  for (uint32_t style : {0u, 1u, 2u, 3u}) {
    uint32_t args[2] = {0x12345678u, style};  // a bad path address does not matter
    EXPECT_EQ(BuiltinTable[row].handler(args), 1u);
  }
  EXPECT_EQ(SetWallpaper("C:\\wall.bmp", 3), 1u);
}
