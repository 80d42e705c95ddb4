// The network session inside the real runtime: with [System] Net set a
// script serves a peer on 127.0.0.1 until the program closes, and the close
// ends the peer's stream after the last echo; without it the server does not
// open.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_folder.h"
#include "tests/net/net_fixture.h"

namespace {

std::string EchoScript(uint16_t port) {
  return BuiltinPrototypes() +
         "int main() {\n"
         "  char buf[64];\n"
         "  int n;\n"
         "  int f;\n"
         "  f = fopen(\"result.txt\", \"wb\");\n"
         "  if (net_open(0, " + std::to_string(port) + ") == 0) {\n"
         "    fputs(\"not opened\", f);\n"
         "    fclose(f);\n"
         "    exit();\n"
         "  }\n"
         "  fputs(\"opened\", f);\n"
         "  fclose(f);\n"
         "  while (1) {\n"
         "    n = net_recv(0, buf, 64);\n"
         "    if (n > 0) net_send(0, buf, n);\n"
         "    sleep(1);\n"
         "  }\n"
         "}\n";
}

TEST(NetGame, ScriptServesAPeerUntilTheProgramCloses) {
  GameFolder g;
  const uint16_t port = FreePort();
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[System]\r\nNet=1\r\n");
  g.Write("game/main.c", EchoScript(port));
  int stderrFd = -1;
  const int pid = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "3000"}}, &stderrFd);
  int peer = -1;
  ASSERT_TRUE(WaitUntil([&] { return (peer = PeerConnect(port)) >= 0; }, 10000));
  ASSERT_TRUE(PeerSendAll(peer, "hello"));
  EXPECT_EQ(PeerRecvN(peer, 5), "hello");
  // The program's close ends the stream (the runtime reset closes the
  // session) rather than leaving the peer waiting.
  bool reset = true;
  EXPECT_EQ(PeerRecvToEnd(peer, &reset), "");
  PeerClose(peer);
  const GameRun r = GameFolder::Finish(pid, stderrFd, 15000);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("result.txt"), "opened");
}

TEST(NetGame, WithoutNetTheServerDoesNotOpen) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write("game/main.c", EchoScript(FreePort()));
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("result.txt"), "not opened");
}

}  // namespace
