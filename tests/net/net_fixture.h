// Shared helpers of the network tests: the builtins called the way a script
// calls them (arguments in script memory), captured error reports, and
// peers on 127.0.0.1 made of plain blocking sockets with time-outs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/arena.h"

// report_capture.cpp: every ReportError text as UTF-8, oldest first.
std::vector<std::string> TakeReports();
// While held, a report blocks its caller as an open modal box would.
void HoldReportBox(bool held);
// report_capture.cpp: every ReportRepeat line (text as UTF-8 and count),
// oldest first.
struct Repeat {
  std::string text;
  unsigned count;
};
std::vector<Repeat> TakeRepeats();

// A block of script memory holding bytes (or zeros).
ScriptAddr ScriptBytes(const std::string& bytes);
ScriptAddr ScriptBlock(size_t size);
std::string ScriptRead(ScriptAddr addr, size_t n);

// The builtins by name, as a script calls them.
int32_t CallNet(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0);
int32_t NetOpenServer(uint16_t port);
int32_t NetOpenClient(const char* host, uint16_t port);
// net_send of the whole of bytes (one call); returns the builtin's result.
int32_t SendText(int32_t index, const std::string& bytes);
// net_recv of up to max bytes; *out gets them. Returns the result.
int32_t RecvText(int32_t index, size_t max, std::string* out);

// Polls pred every millisecond until it holds or timeoutMs pass.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
double MillisecondsSince(std::chrono::steady_clock::time_point start);

// A port nobody listens on right now.
uint16_t FreePort();
// Test peers (blocking sockets, 5 s send and receive time-outs).
int PeerConnect(uint16_t port);
int PeerListen(uint16_t* port, int backlog);
int PeerAccept(int listener, int timeoutMs);
bool PeerSendAll(int fd, const std::string& bytes);
// Reads exactly n bytes (fewer when the stream ends, fails or times out).
std::string PeerRecvN(int fd, size_t n);
// Reads until the end of the stream; *reset is set when it ended in a reset.
std::string PeerRecvToEnd(int fd, bool* reset = nullptr);
// Closes with a reset instead of the end of the stream.
void PeerAbort(int fd);
void PeerClose(int fd);

std::string RandomBytes(size_t n, uint32_t seed);

// Starts the sockets and binds the builtins once; every test starts and
// ends with no session and no report pending.
class NetTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
};
