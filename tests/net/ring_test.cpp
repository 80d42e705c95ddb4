// The byte rings, the WinSock code of each system error, and the socket
// error texts.
#include <errno.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "net/net_ring.h"
#include "net/socket_errors.h"
#include "platform/paths.h"
#include "platform/sockets.h"

namespace {

// Neighbouring bytes differ by 7 modulo 256, so a lost, doubled or shifted byte shows up in a
// comparison. The values run 1, 8, 15 and so on and repeat after 256 places, since 7 is odd.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(NetRing, AFullRingHoldsOneByteLessThanItsSize) {
  static NetRing r;
  RingClear(&r);
  const std::vector<uint8_t> data = Counting(10000);
  // Equal indices mean an empty ring, so one place has to stay unused to tell full from empty:
  // 8192 places hold 8191 bytes. The surplus is left out and the count tells the caller how much
  // went in.
  EXPECT_EQ(RingPut(&r, data.data(), 10000), 8191u);
  EXPECT_EQ(RingPut(&r, data.data(), 10), 0u);
  std::vector<uint8_t> out(10000);
  EXPECT_EQ(RingTake(&r, out.data(), 10000), 8191u);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8191, data.begin()));
  EXPECT_EQ(RingTake(&r, out.data(), 10), 0u);
}

TEST(NetRing, AReadIndexAheadOfTheWriteIndexLeavesOneByteFree) {
  static NetRing r;
  r.write = 500;
  r.read = 600;
  const std::vector<uint8_t> data = Counting(150);
  // The free room is 600 - 500 - 1 = 99 bytes. Taking 100 would bring write up to read, and the
  // ring would then count as empty with its unread bytes lost.
  EXPECT_EQ(RingPut(&r, data.data(), 150), 99u);
  EXPECT_EQ(r.write, 599u);
}

// Both indices 42 bytes before the end: the first 42 bytes land at the end
// of the buffer, the rest from place 0, and they come back out in order.
TEST(NetRing, AWriteThatWrapsSplitsAtTheEndOfTheBuffer) {
  static NetRing r;
  RingClear(&r);
  r.read = r.write = NET_RING_SIZE - 42;
  const std::vector<uint8_t> data = Counting(100);
  ASSERT_EQ(RingPut(&r, data.data(), 100), 100u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 42, r.bytes + NET_RING_SIZE - 42));
  EXPECT_TRUE(std::equal(data.begin() + 42, data.end(), r.bytes));
  // The write index ends at 100 - 42 = 58. The take below has to cross the same seam, and its read
  // index stops at 58 too, which leaves nothing used.
  EXPECT_EQ(r.write, 58u);
  std::vector<uint8_t> out(100);
  ASSERT_EQ(RingTake(&r, out.data(), 100), 100u);
  EXPECT_EQ(out, data);
  EXPECT_EQ(RingUsed(r), 0u);
}

TEST(NetRing, ATakeGivesWhatWaitsUpToTheLengthAsked) {
  static NetRing r;
  RingClear(&r);
  uint8_t out[8];
  EXPECT_EQ(RingTake(&r, out, 8), 0u);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  RingPut(&r, five, 5);
  EXPECT_EQ(RingTake(&r, out, 3), 3u);
  EXPECT_EQ(RingUsed(r), 2u);
  // Asking for 8 with 2 waiting gives a short count, not a failure. The bytes land at the start of
  // out, so 4 and 5 replace the 1 and 2 of the first take.
  EXPECT_EQ(RingTake(&r, out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
}

TEST(SocketErrors, SystemErrorsMapToTheirWinSockCodes) {
  struct Case {
    int errnoValue;
    int code;
  };
  // The last two pairs cover no error at all and an error without a code of its own; both give
  // SOCKET_ERROR_UNKNOWN.
  const Case cases[] = {
      {EINTR, 10004},        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10036},  {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETUNREACH, 10051}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
      {ENOTCONN, 10057},     {ETIMEDOUT, 10060},   {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
      {EMFILE, 10024},       {EACCES, 10013},      {0, SOCKET_ERROR_UNKNOWN}, {ENOENT, SOCKET_ERROR_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(SocketErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
  // Lookup failures are EAI values, a numbering separate from errno, so they go through their own
  // function.
  EXPECT_EQ(SocketErrorFromLookup(EAI_NONAME), 11001);
  EXPECT_EQ(SocketErrorFromLookup(EAI_AGAIN), 11002);
  EXPECT_EQ(SocketErrorFromLookup(EAI_FAIL), 11003);
}

TEST(SocketErrors, TextsAreFoundByCodeAndUnknownCodesGetTheDefault) {
  struct Case {
    int code;
    const char* utf8;
  };
  const Case cases[] = {
      {10004, "WSAEINTR 中止命令により中断しました"},
      {10048, "WSAEADDRINUSE アドレスがすでに使用中です"},
      {10061, "WSAECONNREFUSED 接続が拒否されました"},
      {10070, "WSAESTALE NFSファイルハンドルが失効しました"},
      {10093, "WSANOTINITIALISED Winsockが初期化されていません"},
      {11004, "WSANO_DATA 見つかりません"},
      {0, "未定義エラー"},
      {-1, "未定義エラー"},
      {10005, "未定義エラー"},
      {10072, "未定義エラー"},
      {10090, "未定義エラー"},
      {11000, "未定義エラー"},
      {11005, "未定義エラー"},
  };
  // Codes in gaps, such as 10005, and just past the end, such as 11005, must match exactly or get
  // the default, so a search that settles for the nearest entry fails here.
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf8(SocketErrorMessage(c.code)), c.utf8) << c.code;
}

// Every text of the table begins with a WinSock name and its code is unique.
TEST(SocketErrors, EveryTextStartsWithItsWinSockName) {
  int count = 0;
  const SocketErrorText* t = SocketErrorTexts(&count);
  EXPECT_EQ(count, 50);
  for (int i = 0; i < count; ++i) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(t[i].text).rfind("WSA", 0), 0u) << t[i].code;
    if (i) {
      // Strictly rising codes prove both the order and that no code occurs twice. The first entry
      // has no predecessor to compare with.
      EXPECT_LT(t[i - 1].code, t[i].code);
    }
  }
}

}  // namespace
