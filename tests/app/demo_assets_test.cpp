// The demo game's pictures and sounds are the generators' output: each
// committed file must be byte for byte what its tool writes now, so a change
// to a generator that is not written back into demo/game fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_dir.h"

namespace {

struct Generator {
  const char* tool;
  std::vector<const char*> files;
};

const Generator kGenerators[] = {
    {KELP_MKPICTURES, {"title.png", "beach.png", "dusk.png", "night.png", "girl.png", "girl-smile.png", "star.png",
                       "rule.png"}},
    {KELP_MKSOUNDS, {"click.wav", "chime.wav", "catch.wav", "surf.wav"}},
};

TEST(DemoAssets, CommittedFilesAreTheGeneratorsOutput) {
  for (const Generator& g : kGenerators) {
    SCOPED_TRACE(g.tool);
    TestDir out;
    ASSERT_EQ(std::system((std::string(g.tool) + " " + out.path()).c_str()), 0);
    for (const char* name : g.files) {
      SCOPED_TRACE(name);
      const std::optional<std::string> written = TestDir::TryRead(out / name);
      ASSERT_TRUE(written.has_value());
      EXPECT_TRUE(*written == TestDir::Read(std::string(KELP_SOURCE_DIR) + "/demo/game/" + name))
          << "rebuild the tool and run it with demo/game as its folder";
    }
  }
}

}  // namespace
