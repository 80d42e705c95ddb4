// The system-data block: registration, transfers, the write-back at the end
// of a run, buffers whose memory goes away first, and failed writes.
#include <signal.h>
#include <sys/resource.h>

#include "script/vm/context.h"
#include "stdlib/system_data.h"
#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

// Each test registers a block through the sysfile handler, changes the script memory behind it and
// reads the file back from the scratch folder. That folder is the current directory, so the bare
// file names in the scripts resolve there.
class SystemDataTest : public CoreTest {
 protected:
  void TearDown() override {
    // This has to run before CoreTest::TearDown, which leaves the scratch folder and deletes it: a
    // relative file name would then resolve in another directory.
    WriteBackSystemData();  // leave no block for the next test
    CoreTest::TearDown();
  }
  // The count is explicit because the buffers are raw bytes that need not end in a zero.
  std::string Bytes(ScriptAddr a, size_t n) { return std::string(reinterpret_cast<char*>(At(a)), n); }
};

TEST_F(SystemDataTest, MissingFileRegistersAndIsWrittenOnceAtTheEnd) {
  const ScriptAddr name = ScriptString("sys.dat");
  const ScriptAddr buf = ScriptString("ABCDEFGH");
  // The result is 0 because there is no file to load, yet the block is registered, as the next
  // check shows.
  EXPECT_EQ(Call("sysfile", {name, buf, 8}), 0u);
  EXPECT_STREQ(CurrentSystemData().fileName, "sys.dat");
  // Changed after registration, so the file shows whether the write-back takes the bytes as they
  // are at the end of the run.
  memcpy(At(buf), "changed!", 8);
  WriteBackSystemData();
  EXPECT_EQ(ReadFile("sys.dat"), "changed!");
  EXPECT_EQ(CurrentSystemData().fileName[0], 0);
  // With the file deleted, a second write would show up as the file coming back.
  ASSERT_EQ(unlink((dir_ + "/sys.dat").c_str()), 0);
  WriteBackSystemData();
  EXPECT_EQ(ReadFile("sys.dat"), "<missing>") << "written only once";
  EXPECT_EQ(Call("sysio", {1}), 0u) << "no block any more";
}

TEST_F(SystemDataTest, ReadOnRegistrationAndTransfersBothWays) {
  EXPECT_EQ(Call("sysio", {1}), 0u) << "before any sysfile";
  EXPECT_EQ(Call("sysio", {0}), 0u);
  WriteFile("Save.dat", "1234");
  const ScriptAddr name = ScriptString("save.DAT");
  const ScriptAddr buf = ScriptString("abcdefgh");
  // The name differs from the file on disk in case only, and 1 reports that the file was found and
  // read.
  EXPECT_EQ(Call("sysfile", {name, buf, 8}), 1u);
  EXPECT_EQ(Bytes(buf, 8), "1234efgh") << "a short file leaves the rest";
  memcpy(At(buf), "wxyz5678", 8);
  // A mode of 7 writes just as 1 does; 0 is the mode that reads.
  EXPECT_EQ(Call("sysio", {7}), 1u);
  EXPECT_EQ(ReadFile("Save.dat"), "wxyz5678") << "the file of the other case is replaced";
  WriteFile("Save.dat", "QRSTUVWX");
  EXPECT_EQ(Call("sysio", {0}), 1u);
  EXPECT_EQ(Bytes(buf, 8), "QRSTUVWX");
}

TEST_F(SystemDataTest, RefusedRegistrationsChangeNothing) {
  const ScriptAddr name = ScriptString("a.dat");
  const ScriptAddr buf = arena::Alloc(8);
  // This first registration is the state that each refused call below has to leave alone.
  ASSERT_EQ(Call("sysfile", {name, buf, 8}), 0u);
  const ScriptAddr longName = ScriptString(std::string(260, 'n'));
  // 259 characters and the terminator fill 260 bytes, which is the longest name accepted; longName
  // is one character over.
  const ScriptAddr justFits = ScriptString(std::string(259, 'n'));
  struct Case {
    uint32_t name, buffer, size;
  };
  // In order: no name, no buffer, no size, a name too long, a size one byte past the 8-byte block,
  // then a buffer and a name at an address that is refused.
  for (const Case& c : {Case{0, buf, 8}, Case{name, 0, 8}, Case{name, buf, 0}, Case{longName, buf, 8},
                        Case{name, buf, 9}, Case{name, 0x7FFF0000u, 4}, Case{0x7FFF0000u, buf, 4}}) {
    // Registering a missing file also returns 0, so this result alone does not show a refusal; the
    // unchanged name and size do.
    EXPECT_EQ(Call("sysfile", {c.name, c.buffer, c.size}), 0u);
    EXPECT_STREQ(CurrentSystemData().fileName, "a.dat");
    EXPECT_EQ(CurrentSystemData().size, 8u);
  }
  EXPECT_EQ(Call("sysfile", {justFits, buf, 8}), 0u);
  EXPECT_EQ(strlen(CurrentSystemData().fileName), 259u);
}

// The buffer lies in a module's globals: the image is freed when the
// module's last context ends, before the write-back. The block keeps the
// final bytes, and later users of that memory do not change them.
TEST_F(SystemDataTest, BufferInAReleasedProgramImageIsStillWritten) {
  VmContext* context = CreateVmContext(4096, 4096);
  ASSERT_NE(context, nullptr);
  const ScriptAddr buf = context->image + 1000;
  const ScriptAddr name = ScriptString("image.dat");
  EXPECT_EQ(Call("sysfile", {name, buf, 6}), 0u);
  memcpy(At(buf), "final!", 6);
  FreeVmContext(context);
  // Detachment is checked only after released images are flushed, so the image memory is really
  // gone by then.
  FlushReleasedImages();
  EXPECT_TRUE(SystemDataDetached());
  // The freed memory is handed out again and overwritten.
  std::vector<ScriptAddr> reuse;
  // Each block is larger than the image, which makes it likely that the X bytes land on its old
  // memory. A block still pointing there would write them to the file.
  for (int i = 0; i < 4; ++i) {
    reuse.push_back(arena::Alloc(8192));
    memset(arena::Ptr(reuse.back()), 'X', 8192);
  }
  EXPECT_EQ(Call("sysio", {1}), 1u);
  EXPECT_EQ(ReadFile("image.dat"), "final!");
  WriteFile("image.dat", "loaded");
  EXPECT_EQ(Call("sysio", {0}), 1u) << "reads go into the kept copy";
  // The file is spoiled after the read, so "loaded" can come back only from the copy that sysio 0
  // filled.
  WriteFile("image.dat", "------");
  WriteBackSystemData();
  EXPECT_EQ(ReadFile("image.dat"), "loaded");
  for (ScriptAddr a : reuse) arena::Free(a);
}

// A local array of a script thread: the stack goes when the context ends.
TEST_F(SystemDataTest, BufferOnAFreedContextStackIsStillWritten) {
  VmContext* context = CreateVmContext(1024, 8192);
  ASSERT_NE(context, nullptr);
  VmContext* clone = CloneVmContext(context, 4096);
  ASSERT_NE(clone, nullptr);
  // The buffer is 64 bytes below the end of the clone's own stack, so its 5 bytes fit and freeing
  // the original context must not affect it.
  const ScriptAddr buf = clone->stack + clone->stackSize - 64;
  Call("sysfile", {ScriptString("stack.dat"), buf, 5});
  memcpy(At(buf), "local", 5);
  FreeVmContext(context);
  EXPECT_FALSE(SystemDataDetached()) << "another context's stack went";
  FreeVmContext(clone);
  EXPECT_TRUE(SystemDataDetached());
  const ScriptAddr reuse = arena::Alloc(8192);
  memset(At(reuse), 'X', 8192);
  WriteBackSystemData();
  EXPECT_EQ(ReadFile("stack.dat"), "local");
  arena::Free(reuse);
}

TEST_F(SystemDataTest, BufferInAFreedOrMovedMallocBlockIsStillWritten) {
  const ScriptAddr name = ScriptString("heap.dat");
  for (const char* how : {"free", "realloc"}) {
    const uint32_t block = Call("malloc", {16});
    memcpy(At(block), "0123456789abcdef", 16);
    // The buffer starts inside the malloc block, not at its head: bytes 4 to 11 of the text are
    // "456789ab". Matching on the block's start address alone would miss it.
    Call("sysfile", {name, block + 4, 8});
    EXPECT_FALSE(SystemDataDetached());
    if (std::string(how) == "free")
      Call("free", {block});
    else
      Call("realloc", {block, 4096});
    EXPECT_TRUE(SystemDataDetached()) << how;
    WriteBackSystemData();
    EXPECT_EQ(ReadFile("heap.dat"), "456789ab") << how;
  }
  // Freeing an unrelated block keeps using the live buffer.
  const uint32_t live = Call("malloc", {8});
  const uint32_t other = Call("malloc", {8});
  Call("sysfile", {name, live, 8});
  Call("free", {other});
  EXPECT_FALSE(SystemDataDetached());
  // Written after the other block is freed, so a copy taken too early would lack these bytes.
  memcpy(At(live), "livebuf!", 8);
  WriteBackSystemData();
  EXPECT_EQ(ReadFile("heap.dat"), "livebuf!");
  Call("free", {live});
}

// A write that fails part-way (here the file-size limit) keeps the old file
// whole and leaves no temporary file behind.
TEST_F(SystemDataTest, FailedWriteKeepsTheOldFile) {
  WriteFile("keep.dat", "old contents");
  const ScriptAddr name = ScriptString("keep.dat");
  const ScriptAddr buf = arena::Alloc(100000);
  memset(At(buf), 'n', 100000);
  ASSERT_EQ(Call("sysfile", {name, buf, 100000}), 1u);
  // Registration loaded the 12 bytes of the old file over the start of the buffer. Filling it
  // again makes the new contents differ from the old from the first byte.
  memset(At(buf), 'n', 100000);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // 4096 is far below the 100000 bytes to write, so the write can begin but cannot finish.
  small.rlim_cur = 4096;
  // Passing the limit raises SIGXFSZ, which ends the process by default. When it is ignored, the
  // write call fails with an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both ways of writing run under the limit. The result is kept and checked only after the limit
  // and the handler are restored, so the test's own output is not cut short.
  const uint32_t sysio = Call("sysio", {1});
  WriteBackSystemData();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(sysio, 0u) << "a failed write is not reported as done";
  EXPECT_EQ(ReadFile("keep.dat"), "old contents");
  const std::string listing = [&] {
    // The -A option also lists names that begin with a dot, so a hidden temporary file would be
    // seen.
    std::string cmd = "ls -A '" + dir_ + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string s;
    char b[256];
    while (fgets(b, sizeof b, p)) s += b;
    pclose(p);
    return s;
  }();
  EXPECT_EQ(listing, "keep.dat\n");
  arena::Free(buf);
}

}  // namespace
