// Pack builtins, called the way the interpreter calls them: argument words,
// strings and buffers as script addresses.
#include <cstring>

#include "file_fixture.h"
#include "files/pack.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

class PackTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_TRUE(arena::Init());
    RegisterPackBuiltins();
    ResetPacks();
  }
  void TearDown() override {
    CloseAllPacks();
    for (ScriptAddr a : blocks_) arena::Free(a);
    FileTest::TearDown();
  }
  static int32_t Call(const char* name, std::initializer_list<uint32_t> args) {
    const int row = FindBuiltin(name);
    EXPECT_GE(row, 0) << name;
    EXPECT_NE(BuiltinTable[row].handler, nullptr) << name;
    uint32_t words[8] = {};
    std::copy(args.begin(), args.end(), words);
    return static_cast<int32_t>(BuiltinTable[row].handler(words));
  }
  ScriptAddr Block(const std::string& bytes, size_t size = 0) {
    const ScriptAddr a = arena::Alloc(size ? size : bytes.size() + 1);
    EXPECT_NE(a, 0u);
    memcpy(arena::Ptr(a), bytes.data(), bytes.size());
    blocks_.push_back(a);
    return a;
  }
  int32_t Open(const std::string& path) { return Call("pack_open", {Block(path)}); }

  std::vector<ScriptAddr> blocks_;
};

TEST_F(PackTest, HandleTable) {
  Put("f.txt", "x");
  for (int32_t i = 1; i <= 16; ++i) EXPECT_EQ(Open("f.txt"), i);
  EXPECT_EQ(Open("f.txt"), 0);  // all sixteen in use

  EXPECT_EQ(Call("pack_close", {5}), 1);
  EXPECT_EQ(Call("pack_close", {5}), 1);  // already closed
  EXPECT_EQ(Call("pack_size", {5}), -1);
  EXPECT_EQ(Open("missing.txt"), 0);      // a failed open keeps the slot free
  EXPECT_EQ(Open("f.txt"), 5);

  struct BadHandle {
    uint32_t handle;
  };
  const ScriptAddr buffer = Block("", 16);
  for (uint32_t h : {0u, 17u, 0xFFFFFFFFu, 0x80000001u}) {
    SCOPED_TRACE(testing::Message() << "handle " << h);
    EXPECT_EQ(Call("pack_close", {h}), 0);
    EXPECT_EQ(Call("pack_read", {h, buffer, 4}), -1);
    EXPECT_EQ(Call("pack_seek", {h, 0, 0}), -1);
    EXPECT_EQ(Call("pack_size", {h}), -1);
  }
  EXPECT_EQ(CloseAllPacks(), 1);
  EXPECT_EQ(Open("f.txt"), 1);
  // The runtime's reset closes every handle.
  EXPECT_EQ(Open("f.txt"), 2);
  ResetScriptRuntime();
  EXPECT_EQ(Call("pack_size", {1}), -1);
  EXPECT_EQ(Call("pack_size", {2}), -1);
  EXPECT_EQ(Open("f.txt"), 1);
  EXPECT_EQ(Call("pack_open", {0}), 0);           // null path
  EXPECT_EQ(Call("pack_open", {0x7FFFFFF0u}), 0);  // path outside script memory
}

// The same steps give the same results whether the file is plain, an
// archive member, LZW-compressed, or LZW-compressed inside an archive.
TEST_F(PackTest, EveryKindOfFileReadsAlike) {
  const std::string content = "0123456789";
  ASSERT_EQ(SavePackFile("c.lzw", content.data(), int32_t(content.size())), 1);
  Put("plain.txt", content);
  PutArchive("arc.bin", {{"m.txt", content}, {"n.lzw", Get("c.lzw")}, {"o.txt", "following"}});

  const ScriptAddr buffer = Block("", 64);
  const ScriptAddr small = Block("", 4);
  struct Step {
    const char* op;
    int32_t a, b;  // seek: distance, method; read: count
    int32_t result;
    const char* bytes;  // for reads
  };
  const Step steps[] = {
      {"size", 0, 0, 10, nullptr},
      {"read", 4, 0, 4, "0123"},
      {"seek", 0, 2, 10, nullptr},
      {"read", 4, 0, 0, ""},  // the end: 0, not -1
      {"seek", -3, 1, 7, nullptr},
      {"read", -1, 0, 3, "789"},  // a negative count reads the rest
      {"seek", -11, 2, -1, nullptr},
      {"seek", 0, 3, -1, nullptr},
      {"seek", 0, 1, 10, nullptr},
      {"seek", 2, 0, 2, nullptr},
      {"small", 100, 0, 4, "2345"},  // bounded by the 4-byte block
      {"small", -1, 0, 4, "6789"},
      {"bad", 4, 0, -1, nullptr},  // buffer outside script memory
      {"read", 4, 0, 0, ""},
  };
  for (const char* path : {"plain.txt", "arc\\m.txt", "c.lzw", "arc\\n.lzw"}) {
    SCOPED_TRACE(path);
    const int32_t h = Open(path);
    ASSERT_GT(h, 0);
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << s.op << " " << s.a << " " << s.b);
      const std::string op = s.op;
      int32_t r;
      ScriptAddr into = op == "small" ? small : buffer;
      memset(arena::Ptr(into), 0, op == "small" ? 4 : 64);
      if (op == "size") r = Call("pack_size", {uint32_t(h)});
      else if (op == "seek") r = Call("pack_seek", {uint32_t(h), uint32_t(s.a), uint32_t(s.b)});
      else if (op == "bad") r = Call("pack_read", {uint32_t(h), 0x7FFFFF00u, uint32_t(s.a)});
      else r = Call("pack_read", {uint32_t(h), into, uint32_t(s.a)});
      EXPECT_EQ(r, s.result);
      if (s.bytes) {
        EXPECT_EQ(std::string(static_cast<char*>(arena::Ptr(into)), r > 0 ? r : 0), s.bytes);
      }
    }
    EXPECT_EQ(Call("pack_close", {uint32_t(h)}), 1);
  }
}

TEST_F(PackTest, SaveThenOpen) {
  const std::string data = "saved by a script, saved by a script";
  const ScriptAddr path = Block("save\\slot1.dat");
  const ScriptAddr bytes = Block(data, data.size());
  std::filesystem::create_directory("save");
  EXPECT_EQ(Call("pack_save", {path, bytes, uint32_t(data.size())}), 1);
  const int32_t h = Call("pack_open", {path});
  ASSERT_EQ(h, 1);
  EXPECT_EQ(Call("pack_size", {1}), int32_t(data.size()));
  const ScriptAddr back = Block("", 64);
  EXPECT_EQ(Call("pack_read", {1, back, 64}), int32_t(data.size()));
  EXPECT_EQ(std::string(static_cast<char*>(arena::Ptr(back)), data.size()), data);

  // Failing saves: data reaching past its block, no data, a bad path.
  EXPECT_EQ(Call("pack_save", {path, bytes, uint32_t(data.size() + 1)}), 0);
  EXPECT_EQ(Call("pack_save", {path, bytes, 0}), 0);
  EXPECT_EQ(Call("pack_save", {path, bytes, 0xFFFFFFFFu}), 0);
  EXPECT_EQ(Call("pack_save", {0, bytes, 4}), 0);
  // None of them touched the saved file.
  EXPECT_EQ(Call("pack_seek", {1, 0, 0}), 0);
  Call("pack_close", {1});
  ASSERT_EQ(Call("pack_open", {path}), 1);
  EXPECT_EQ(Call("pack_size", {1}), int32_t(data.size()));
}

}  // namespace
