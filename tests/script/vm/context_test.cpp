// Contexts, shared images and the script heap.
#include <atomic>
#include <cstring>
#include <thread>

#include "script/vm/dispatch.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

// Two contexts share one image. Freeing the parent first shows that the block survives until the
// clone, the last user, goes too.
TEST(Context, ImageIsSharedByClonesAndFreedWithItsLastUser) {
  VmContext* a = CreateVmContext(100, 512);
  ASSERT_NE(a, nullptr);
  // The block is four bytes longer than the size asked for: 100 gives 104 here, and 64 gives the
  // 68 that SeeImage expects.
  EXPECT_EQ(arena::BlockSize(a->image), 104u);
  EXPECT_EQ(a->ip, a->image);
  EXPECT_EQ(a->r[7], a->stack + 512);
  EXPECT_EQ(ImageRefCount(a), 1);
  // The count is not in script memory: a script store over the image's last
  // word changes nothing.
  *arena::PtrAs<uint32_t>(a->image + 100) = 0;

  // Moves the parent off the image start, so the check on the clone's ip can tell a fresh start
  // from a copied position.
  a->ip = a->image + 40;
  VmContext* b = CloneVmContext(a, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ImageRefCount(a), 2);
  EXPECT_EQ(b->image, a->image);
  EXPECT_EQ(b->ip, b->image);  // the image start, not the parent's ip
  EXPECT_EQ(b->stackSize, 512u);
  EXPECT_NE(b->stack, a->stack);

  // Kept in a local because the context is gone by the time the block is checked.
  ScriptAddr image = a->image;
  FreeVmContext(a);
  EXPECT_EQ(arena::BlockSize(image), 104u);
  EXPECT_EQ(ImageRefCount(b), 1);
  FreeVmContext(b);
  EXPECT_EQ(arena::BlockSize(image), 0u);
  EXPECT_EQ(FreeVmContext(nullptr), 1);
}

TEST(Context, CloneStackSizes) {
  VmContext* parent = CreateVmContext(64, 300);
  // Zero and negative sizes take the parent's 300 bytes; a positive size is used as given.
  for (int32_t asked : {0, -5, 2048}) {
    VmContext* c = CloneVmContext(parent, asked);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stackSize, asked > 0 ? uint32_t(asked) : 300u) << asked;
    EXPECT_EQ(c->r[7], c->stack + c->stackSize);
    FreeVmContext(c);
  }
  // A clone that cannot get its stack leaves the count as it was.
  EXPECT_EQ(CloneVmContext(parent, 0x7FFFFFFF), nullptr);
  EXPECT_EQ(ImageRefCount(parent), 1);
  EXPECT_EQ(CloneVmContext(nullptr, 0), nullptr);
  FreeVmContext(parent);
}

// Shared by the hook tests, so each clears it before installing SeeImage.
std::vector<std::string> seen;
void SeeImage(ScriptAddr image, uint32_t bytes) {
  // Copies five bytes, the text and its terminating zero, so the record outlives the image.
  seen.emplace_back(arena::PtrAs<char>(image), 5);
  EXPECT_EQ(bytes, 68u);
}
int otherHookCalls = 0;
void OtherHook(ScriptAddr, uint32_t) { ++otherHookCalls; }

TEST(Context, ReleaseHookSeesTheFinalBytesOnce) {
  seen.clear();
  otherHookCalls = 0;
  SetImageReleaseHook(SeeImage);
  SetImageReleaseHook(SeeImage);  // once only
  SetImageReleaseHook(OtherHook);
  VmContext* a = CreateVmContext(64, 64);
  VmContext* b = CloneVmContext(a, 0);
  // Written through the first context after cloning, yet seen when the second is freed, since both
  // use the same bytes.
  memcpy(arena::Ptr(a->image), "last", 5);
  FreeVmContext(a);
  EXPECT_TRUE(seen.empty());
  FreeVmContext(b);
  EXPECT_EQ(seen, std::vector<std::string>{std::string("last", 5)});
  EXPECT_EQ(otherHookCalls, 1);
  // Hooks stay installed across tests; a leftover SeeImage would fail on an image of another size.
  RemoveImageReleaseHook(SeeImage);
  RemoveImageReleaseHook(OtherHook);
}

TEST(Context, ImageFreedWhileAnotherThreadHoldsTheLockWaitsForIt) {
  // The freeing thread never waits for BuiltinLock: the image stays pending
  // and its hooks run once the lock is free.
  seen.clear();
  SetImageReleaseHook(SeeImage);
  VmContext* a = CreateVmContext(64, 64);
  memcpy(arena::Ptr(a->image), "kept", 5);
  ScriptAddr image = a->image;
  std::atomic<int> phase{0};
  // The lock is recursive, so only another thread can make it unavailable here. Phase 1 says it is
  // held, phase 2 lets it go.
  std::thread holder([&phase] {
    LockBuiltins();
    phase = 1;
    while (phase != 2) std::this_thread::yield();
    UnlockBuiltins();
  });
  while (phase != 1) std::this_thread::yield();
  FreeVmContext(a);
  EXPECT_TRUE(seen.empty());
  EXPECT_NE(arena::BlockSize(image), 0u);
  FlushReleasedImages();  // the lock is still taken: nothing happens
  EXPECT_TRUE(seen.empty());
  phase = 2;
  // Joining first guarantees the unlock has happened, so the next flush can take the lock.
  holder.join();
  FlushReleasedImages();
  EXPECT_EQ(seen, std::vector<std::string>{std::string("kept", 5)});
  EXPECT_EQ(arena::BlockSize(image), 0u);
  RemoveImageReleaseHook(SeeImage);
}

TEST(ScriptHeapBlock, AllocateReplacesAndZeroFrees) {
  size_t before = arena::BytesInUse();
  EXPECT_EQ(AllocateScriptHeap(0), 1);
  EXPECT_EQ(g_scriptHeap.base, 0u);
  ASSERT_EQ(AllocateScriptHeap(1000), 1);
  ScriptAddr first = g_scriptHeap.base;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(g_scriptHeap.size, 1000u);
  ASSERT_EQ(AllocateScriptHeap(2000), 1);
  // The new block may land on the old address; then its size reads 2000, otherwise the old address
  // holds no block.
  EXPECT_EQ(arena::BlockSize(first), first == g_scriptHeap.base ? 2000u : 0u);
  EXPECT_EQ(arena::BytesInUse(), before + 2000);
  // A failed request still gives up the previous heap: base and size drop to zero and usage
  // returns to the starting count.
  EXPECT_EQ(AllocateScriptHeap(0xFFFFFFF0u), 0);
  EXPECT_EQ(g_scriptHeap.base, 0u);
  EXPECT_EQ(g_scriptHeap.size, 0u);
  EXPECT_EQ(arena::BytesInUse(), before);
  EXPECT_EQ(FreeScriptHeap(), 1);
}

}  // namespace
