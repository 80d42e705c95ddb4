// Stream builtins: streams are handles, so closed and made-up streams fail;
// buffers are bounded by their script blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

using StdioTest = CoreTest;
constexpr uint32_t kEof = static_cast<uint32_t>(-1);

TEST_F(StdioTest, WriteSeekTellReadAndLines) {
  const ScriptAddr path = ScriptString("Save\\out.txt");
  ASSERT_EQ(mkdir((dir_ + "/save").c_str(), 0755), 0);
  const ScriptAddr wb = ScriptString("w+b");
  const uint32_t f = Call("fopen", {path, wb});
  ASSERT_NE(f, 0u);
  const ScriptAddr line1 = ScriptString("first line\n");
  const ScriptAddr rest = ScriptString("second\nthird");
  EXPECT_EQ(Call("fputs", {line1, f}), 0u);
  EXPECT_EQ(Call("fwrite", {rest, 1, 12, f}), 12u);
  EXPECT_EQ(Call("ftell", {f}), 23u);
  EXPECT_EQ(Call("fseek", {f, 0, 0}), 0u);

  const ScriptAddr buf = arena::Alloc(64);
  EXPECT_EQ(Call("fgets", {buf, 64, f}), buf);
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "first line\n");
  EXPECT_EQ(Call("fseek", {f, static_cast<uint32_t>(-5), 2}), 0u);
  EXPECT_EQ(Call("fread", {buf, 1, 64, f}), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(At(buf)), 5), "third");
  EXPECT_EQ(Call("fgets", {buf, 64, f}), 0u) << "end of file";
  EXPECT_EQ(Call("fseek", {f, 3, 7}), kEof) << "no such origin";
  EXPECT_EQ(Call("fseek", {f, static_cast<uint32_t>(-100), 1}), kEof);
  EXPECT_EQ(Call("ftell", {f}), 23u) << "a failed seek keeps the position";
  EXPECT_EQ(Call("fclose", {f}), 0u);
  EXPECT_EQ(ReadFile("save/out.txt"), "first line\nsecond\nthird");

  // The stream is gone: every builtin refuses it, fclose too.
  EXPECT_EQ(Call("fclose", {f}), kEof);
  EXPECT_EQ(Call("fread", {buf, 1, 4, f}), 0u);
  EXPECT_EQ(Call("fwrite", {buf, 1, 4, f}), 0u);
  EXPECT_EQ(Call("fputs", {line1, f}), kEof);
  EXPECT_EQ(Call("fgets", {buf, 4, f}), 0u);
  EXPECT_EQ(Call("ftell", {f}), kEof);
  EXPECT_EQ(Call("fseek", {f, 0, 0}), kEof);

  // A new stream in the same slot does not answer to the old handle.
  const uint32_t g = Call("fopen", {path, ScriptString("rb")});
  ASSERT_NE(g, 0u);
  EXPECT_NE(g, f);
  EXPECT_EQ(Call("ftell", {f}), kEof);
  for (uint32_t forged : {0u, 1u, 0x12345u, g + 1, g ^ 0x10000u}) EXPECT_EQ(Call("ftell", {forged}), kEof) << forged;
  EXPECT_EQ(Call("fclose", {g}), 0u);
}

TEST_F(StdioTest, ModesOpenOrRefuse) {
  WriteFile("in.txt", "abc");
  const ScriptAddr path = ScriptString("in.txt");
  struct Case {
    const char* mode;
    bool opens;
  };
  const Case cases[] = {{"r", true},   {"rb", true},  {"rt", true},  {"r+b", true}, {"rb+", true},
                        {"a", true},   {"", false},   {"x", false},  {"rq", false}, {"r++", false},
                        {"b", false},  {"wx", false}};
  for (const Case& c : cases) {
    const uint32_t f = Call("fopen", {path, ScriptString(c.mode)});
    EXPECT_EQ(f != 0, c.opens) << '"' << c.mode << '"';
    if (f) Call("fclose", {f});
  }
  EXPECT_EQ(ReadFile("in.txt"), "abc");
  EXPECT_EQ(Call("fopen", {ScriptString("missing.txt"), ScriptString("r")}), 0u);
  EXPECT_EQ(Call("fopen", {0, ScriptString("r")}), 0u);
  ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
  EXPECT_EQ(Call("fopen", {ScriptString("folder"), ScriptString("rb")}), 0u) << "a folder is not a stream";
  EXPECT_EQ(Call("fopen", {path, 0x7FFF0000u}), 0u);
  // A read-only file opens for reading only, whoever runs the game (root
  // too, as the tests do in CI).
  ASSERT_EQ(chmod((dir_ + "/in.txt").c_str(), 0444), 0);
  for (const Case& c : cases) {
    if (!c.opens) continue;
    const uint32_t f = Call("fopen", {path, ScriptString(c.mode)});
    EXPECT_EQ(f != 0, c.mode[0] == 'r' && !strchr(c.mode, '+')) << "read-only, \"" << c.mode << '"';
    if (f) Call("fclose", {f});
  }
  EXPECT_EQ(Call("fopen", {path, ScriptString("w")}), 0u);
  EXPECT_EQ(ReadFile("in.txt"), "abc");
}

// Without "b" a stream is in text mode: CR LF reads as LF, a
// Ctrl+Z ends the text, LF writes as CR LF; positions stay file offsets.
TEST_F(StdioTest, TextModeTranslatesLineEnds) {
  const ScriptAddr path = ScriptString("text.txt");
  const uint32_t w = Call("fopen", {path, ScriptString("w")});
  ASSERT_NE(w, 0u);
  EXPECT_EQ(Call("fputs", {ScriptString("one\ntwo\n"), w}), 0u);
  EXPECT_EQ(Call("fwrite", {ScriptString("ab\ncd"), 2, 2, w}), 2u);
  EXPECT_EQ(Call("ftell", {w}), 15u) << "the file offset, CRs counted";
  EXPECT_EQ(Call("fclose", {w}), 0u);
  EXPECT_EQ(ReadFile("text.txt"), "one\r\ntwo\r\nab\r\nc");

  WriteFile("text.txt", std::string("x\r\ny\rz\r\n\x1a" "after"));
  const ScriptAddr buf = arena::Alloc(32);
  const char* text = reinterpret_cast<char*>(At(buf));
  for (const char* mode : {"r", "rt", "r+"}) {
    const uint32_t f = Call("fopen", {path, ScriptString(mode)});
    ASSERT_NE(f, 0u) << mode;
    EXPECT_EQ(Call("fgets", {buf, 32, f}), buf);
    EXPECT_STREQ(text, "x\n") << mode;
    EXPECT_EQ(Call("ftell", {f}), 3u);
    EXPECT_EQ(Call("fread", {buf, 1, 32, f}), 4u) << "a lone CR stays; Ctrl+Z ends the text";
    EXPECT_EQ(std::string(text, 4), "y\rz\n");
    EXPECT_EQ(Call("fgets", {buf, 32, f}), 0u);
    EXPECT_EQ(Call("fclose", {f}), 0u);
  }
  const uint32_t b = Call("fopen", {path, ScriptString("rb")});
  EXPECT_EQ(Call("fgets", {buf, 32, b}), buf);
  EXPECT_STREQ(text, "x\r\n") << "binary streams are not translated";
  EXPECT_EQ(Call("fclose", {b}), 0u);
  arena::Free(buf);
}

TEST_F(StdioTest, ReadsStopAtTheEndOfTheBufferBlock) {
  WriteFile("big.bin", std::string(100, 'x'));
  const uint32_t f = Call("fopen", {ScriptString("big.bin"), ScriptString("rb")});
  ASSERT_NE(f, 0u);
  const ScriptAddr small = arena::Alloc(10);
  const ScriptAddr guard = arena::Alloc(16);
  // Items of 4 bytes: two whole items fit in 10 bytes.
  EXPECT_EQ(Call("fread", {small, 4, 25, f}), 2u);
  EXPECT_EQ(Call("ftell", {f}), 8u);
  EXPECT_EQ(At(small)[8], 0);
  EXPECT_EQ(Call("fgets", {small + 5, 100, f}), small + 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(At(small + 5))), "xxxx") << "cut to the block, terminated";
  EXPECT_EQ(At(guard)[0], 0);
  EXPECT_EQ(Call("fread", {0x7FFF0000u, 1, 4, f}), 0u);
  EXPECT_EQ(Call("fgets", {small, 0, f}), 0u);
  EXPECT_EQ(Call("fgets", {small, static_cast<uint32_t>(-1), f}), 0u);
  EXPECT_EQ(Call("fwrite", {0x7FFF0000u, 1, 4, f}), 0u);
  EXPECT_EQ(Call("fputs", {0x7FFF0000u, f}), kEof);
  EXPECT_EQ(Call("fclose", {f}), 0u);
  arena::Free(small);
  arena::Free(guard);
}

// The runtime reset closes what scripts left open: written bytes reach the
// files (text mode translated), and every handle is refused afterwards.
TEST_F(StdioTest, CloseAllStreamsFlushesAndClosesWhatWasLeftOpen) {
  WriteFile("in.txt", "read me");
  const uint32_t text = Call("fopen", {ScriptString("text.txt"), ScriptString("w")});
  const uint32_t raw = Call("fopen", {ScriptString("raw.bin"), ScriptString("wb")});
  const uint32_t in = Call("fopen", {ScriptString("in.txt"), ScriptString("r")});
  ASSERT_NE(text, 0u);
  ASSERT_NE(raw, 0u);
  ASSERT_NE(in, 0u);
  EXPECT_EQ(Call("fputs", {ScriptString("one\ntwo"), text}), 0u);
  EXPECT_EQ(Call("fwrite", {ScriptString("a\nb"), 1, 3, raw}), 3u);
  const ScriptAddr buf = arena::Alloc(8);
  EXPECT_EQ(Call("fread", {buf, 1, 4, in}), 4u);

  CloseAllStreams();
  EXPECT_EQ(ReadFile("text.txt"), "one\r\ntwo");
  EXPECT_EQ(ReadFile("raw.bin"), "a\nb");
  for (uint32_t handle : {text, raw, in}) {
    EXPECT_EQ(Call("ftell", {handle}), kEof) << handle;
    EXPECT_EQ(Call("fread", {buf, 1, 1, handle}), 0u) << handle;
    EXPECT_EQ(Call("fclose", {handle}), kEof) << handle;
  }
  CloseAllStreams();  // nothing left: nothing happens
  arena::Free(buf);
}

// The current system call of a thread of this process, as /proc shows it
// ("running" while it runs).
std::string CurrentSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  in >> first;
  return first;
}

// Waits up to 5 s for the thread to block in a read system call.
bool BlockedInRead(const std::atomic<pid_t>& tid) {
  const std::string readCall = std::to_string(SYS_read);
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (tid != 0 && CurrentSyscall(tid) == readCall) return true;
  }
  return false;
}

// A script thread's fread of 4 bytes from stream into buf, seen blocked in
// the system's read before the test goes on (a failure otherwise).
struct BlockedRead {
  std::thread thread;
  uint32_t got = 0;
};
void StartBlockedRead(BlockedRead* read, uint32_t stream, ScriptAddr buf) {
  // Shared with the thread: it may write the id after a failed wait.
  const auto tid = std::make_shared<std::atomic<pid_t>>(0);
  read->thread = std::thread([read, tid, stream, buf] {
    *tid = static_cast<pid_t>(syscall(SYS_gettid));
    read->got = Call("fread", {buf, 1, 4, stream});
  });
  EXPECT_TRUE(BlockedInRead(*tid)) << "the reader never blocked in its read";
}

// Waits up to five seconds for done; whether it came. A close comes at once;
// the fault waits for ever, so a loaded machine gets plenty of room.
bool WaitFor(const std::atomic<bool>& done) {
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done;
}

// How many descriptors of this process are open on the file at path.
int OpenDescriptors(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == target) ++count;
  }
  return count;
}

// A script thread left blocked in a read at the end holds its stream: the
// close at the end must not wait for it (that would hang the shutdown), the
// read still works when it returns, and the stream is closed then. The
// streams nobody holds are closed at once.
TEST_F(StdioTest, CloseAllStreamsDoesNotWaitForABlockedRead) {
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0600), 0);
  // Read and write: the fifo has a writer, so the script's open returns.
  const int writer = open((dir_ + "/pipe").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const uint32_t piped = Call("fopen", {ScriptString("pipe"), ScriptString("rb")});
  ASSERT_NE(piped, 0u);
  const uint32_t other = Call("fopen", {ScriptString("other.txt"), ScriptString("wb")});
  ASSERT_NE(other, 0u);
  EXPECT_EQ(Call("fputs", {ScriptString("written"), other}), 0u);

  const ScriptAddr buf = arena::Alloc(8);
  BlockedRead reader;
  StartBlockedRead(&reader, piped, buf);

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    CloseAllStreams();
    closed = true;
  });
  EXPECT_TRUE(WaitFor(closed)) << "the close waited for the blocked read";
  if (closed) {
    EXPECT_EQ(ReadFile("other.txt"), "written");
  }

  ASSERT_EQ(write(writer, "data", 4), 4);  // lets the read return
  reader.thread.join();
  closer.join();
  EXPECT_EQ(reader.got, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(At(buf)), 4), "data");
  EXPECT_EQ(Call("ftell", {piped}), kEof) << "its handle went with the close";
  close(writer);
  arena::Free(buf);
}

// A script's fclose of a stream another script thread is blocked reading
// returns at once and refuses the handle from then on; the read completes
// when data comes, and its end closes the stream.
TEST_F(StdioTest, FCloseDoesNotWaitForABlockedRead) {
  const std::string pipe = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int writer = open(pipe.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const uint32_t piped = Call("fopen", {ScriptString("pipe"), ScriptString("rb")});
  ASSERT_NE(piped, 0u);
  EXPECT_EQ(OpenDescriptors(pipe), 2);

  const ScriptAddr buf = arena::Alloc(8);
  BlockedRead reader;
  StartBlockedRead(&reader, piped, buf);

  std::atomic<bool> closed{false};
  uint32_t closeResult = 0xDEADBEEF;
  std::thread closer([&] {
    closeResult = Call("fclose", {piped});
    closed = true;
  });
  EXPECT_TRUE(WaitFor(closed)) << "fclose waited for the blocked read";
  if (closed) {
    EXPECT_EQ(closeResult, 0u);
    EXPECT_EQ(Call("ftell", {piped}), kEof) << "the handle is refused at once";
    EXPECT_EQ(Call("fclose", {piped}), kEof) << "a second fclose finds nothing";
    EXPECT_EQ(OpenDescriptors(pipe), 2) << "the stream stays open under the read";
  }

  ASSERT_EQ(write(writer, "data", 4), 4);  // lets the read return
  reader.thread.join();
  closer.join();
  EXPECT_EQ(reader.got, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(At(buf)), 4), "data");
  EXPECT_EQ(OpenDescriptors(pipe), 1) << "the read's end closed the stream";
  close(writer);
  arena::Free(buf);
}

// A script's fclose while another script thread writes in a loop: the write
// under way ends whole, every later one is refused, and the file holds whole
// records only, text mode translated.
TEST_F(StdioTest, FCloseDuringWritesKeepsWholeRecords) {
  std::string record;
  for (int line = 0; line < 5; ++line) record += std::string(199, static_cast<char>('a' + line)) + "\n";
  std::string crlfRecord;
  for (char c : record) crlfRecord += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* mode;
    const std::string& inFile;  // one record as the file holds it
  };
  const Case cases[] = {{"wb", record}, {"w", crlfRecord}};
  const ScriptAddr data = ScriptString(record);
  const uint32_t size = static_cast<uint32_t>(record.size());
  for (const Case& c : cases) {
    const uint32_t f = Call("fopen", {ScriptString("log.txt"), ScriptString(c.mode)});
    ASSERT_NE(f, 0u) << c.mode;
    std::atomic<int> written{0};
    std::thread writer([&] {
      while (Call("fwrite", {data, size, 1, f}) == 1) ++written;
    });
    for (int i = 0; i < 5000 && written < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Call("fclose", {f}), 0u) << c.mode;
    writer.join();
    EXPECT_GE(written, 1) << c.mode;
    std::string expected;
    for (int i = 0; i < written; ++i) expected += c.inFile;
    const std::string inFile = ReadFile("log.txt");
    EXPECT_EQ(inFile.size(), expected.size()) << c.mode;
    EXPECT_TRUE(inFile == expected) << c.mode << ": the file holds a broken record";
  }
}

}  // namespace
