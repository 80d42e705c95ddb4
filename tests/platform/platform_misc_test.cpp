// Clock, processor identification, special folders and socket start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/cpu_info.h"
#include "platform/net_startup.h"
#include "platform/special_folders.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

// Checks the platform layer through its public calls and through the process state they change:
// the CPU record g_cpuInfo, the environment and the SIGPIPE disposition. The CPU tests run
// DetectCpu before they read the record. The folder tests build a FakeHome first, so lookups
// resolve inside a temporary folder, and they read results through Folder, which also checks the
// buffer on failure. Steps inside a test build on each other, because folders and variables left
// by one step decide the next result.
TEST(Clock, MonotonicMilliseconds) {
  uint32_t a = TickCountMs();
  uint64_t a64 = TickCountMs64();
  SleepMs(30);
  uint32_t b = TickCountMs();
  // Unsigned subtraction gives the right distance even if the 32-bit counter wraps between the two
  // readings. The bound is 29 rather than 30 because each reading is cut to whole milliseconds.
  EXPECT_GE(static_cast<uint32_t>(b - a), 29u);
  EXPECT_LT(static_cast<uint32_t>(b - a), 2000u);
  EXPECT_EQ(static_cast<uint32_t>(a64), a64 & 0xFFFFFFFFu);
  EXPECT_GE(TickCountMs64(), a64 + 29);
  SleepMs(0);
}

TEST(Cpu, VendorTableAndDetection) {
  EXPECT_EQ(CpuVendorFromString("GenuineIntel"), CPU_VENDOR_INTEL);
  EXPECT_EQ(CpuVendorFromString("AuthenticAMD"), CPU_VENDOR_AMD);
  EXPECT_EQ(CpuVendorFromString("CyrixInstead"), CPU_VENDOR_CYRIX);
  EXPECT_EQ(CpuVendorFromString("CentaurHauls"), CPU_VENDOR_CENTAUR);
  EXPECT_EQ(CpuVendorFromString("RiseRiseRise"), CPU_VENDOR_RISE);
  // Vendor strings match by exact case, so a lower-case spelling is unknown.
  EXPECT_EQ(CpuVendorFromString("genuineintel"), CPU_VENDOR_UNKNOWN);
  EXPECT_EQ(CpuVendorFromString("HygonGenuine"), CPU_VENDOR_UNKNOWN);

  int32_t supported = DetectCpu();
  EXPECT_EQ(g_cpuInfo.detected, 1);
  EXPECT_EQ(DetectCpu(), supported);
  // Filled with ones so that a word GetCpuFeatures failed to write would show up in the
  // comparison, unless the real value is also 1. The call returns the pointer it was given.
  uint32_t features[4] = {1, 1, 1, 1};
  EXPECT_EQ(GetCpuFeatures(features), features);
  EXPECT_EQ(memcmp(features, g_cpuInfo.features, sizeof features), 0);
#if defined(__x86_64__)
  EXPECT_EQ(supported, 1);
  EXPECT_NE(features[0], 0u);  // family, model and stepping
  EXPECT_EQ(CpuHasMmx(), 1);   // every x86-64 processor has MMX
  EXPECT_EQ(GetCpuVendor(), g_cpuInfo.vendor);
#else
  EXPECT_EQ(supported, 0);
  EXPECT_EQ(GetCpuVendor(), 0);
  EXPECT_EQ(MeasureCpuClock(), 0u);
#endif
}

TEST(Cpu, ClockMeasurementTakesOneSecond) {
  // Without a time stamp counter there is nothing to measure, and the result must be 0. DetectCpu
  // runs first because it fills the feature words tested after it.
  if (!DetectCpu() || !(g_cpuInfo.features[3] & CPU_FEATURE_EDX_TSC)) {
    EXPECT_EQ(MeasureCpuClock(), 0u);
    return;
  }
  uint64_t start = TickCountMs64();
  uint32_t ticks = MeasureCpuClock();
  EXPECT_GE(TickCountMs64() - start, 999u);
  EXPECT_NE(ticks, 0u);
}

namespace {

// Points HOME and the XDG variables at a temporary folder for one test.
class FakeHome {
 public:
  // Saves all five variables before changing any. The XDG ones are removed so that defaults derive
  // from HOME until a test sets them.
  FakeHome() {
    Save("HOME");
    Save("XDG_CONFIG_HOME");
    Save("XDG_DATA_HOME");
    Save("XDG_CACHE_HOME");
    Save("XDG_DOCUMENTS_DIR");
    setenv("HOME", dir.path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  // This body runs before the members are destroyed, so the environment is restored before the
  // temporary folder is deleted. A variable that was unset is removed again, not set to an empty
  // string.
  ~FakeHome() {
    for (auto& [name, value] : saved_) {
      if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  TestDir dir;

 private:
  void Save(const char* name) {
    // The value is copied at once, since later setenv calls may invalidate the pointer from
    // getenv. The flag tells unset from empty, and the fallback avoids building a string from
    // null.
    const char* v = getenv(name);
    saved_.push_back({name, {v != nullptr, v ? v : ""}});
  }
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

std::string Folder(int32_t csidl) {
  char buf[260];
  memset(buf, 'Z', sizeof buf);
  if (!GetSpecialFolderPath(csidl, buf)) {
    EXPECT_EQ(buf[0], 0);
    return "<none>";
  }
  return buf;
}

}  // namespace

TEST(SpecialFolders, DocumentsFollowTheXdgRules) {
  FakeHome home;
  const std::string h = home.dir.path();
  // Nothing exists: the runtime's own documents folder, made on first use,
  // never the bare home.
  EXPECT_EQ(Folder(CSIDL_PERSONAL), h + "/.local/share/kelp/Documents");
  EXPECT_TRUE(fs::is_directory(h + "/.local/share/kelp/Documents"));
  // ~/Documents exists.
  fs::create_directories(h + "/Documents");
  // The fallback folder from the first step still exists, yet the user's own Documents folder
  // takes precedence.
  EXPECT_EQ(Folder(CSIDL_PERSONAL), h + "/Documents");
  EXPECT_EQ(Folder(CSIDL_PERSONAL | 0x8000), h + "/Documents");  // CSIDL_FLAG_CREATE is ignored
  // user-dirs.dirs names another folder (with $HOME and an escape).
  fs::create_directories(h + "/.config");
  fs::create_directories(h + "/My \"Docs\"");
  // After C++ unescaping, the documents line reads "$HOME/My \"Docs\"", which must expand to the
  // folder created above. Desk is never created, so the desktop lookup below falls back to the
  // home folder.
  TestDir::Write(h + "/.config/user-dirs.dirs",
                 "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n");
  EXPECT_EQ(Folder(CSIDL_PERSONAL), h + "/My \"Docs\"");
  // A named folder that does not exist falls back.
  EXPECT_EQ(Folder(CSIDL_DESKTOPDIRECTORY), h);
  // A non-ASCII folder comes back as code page 932.
  fs::create_directories(h + "/\xE6\x96\207\xE6\x9B\xB8");  // 文書
  // Replaces the whole file, this time with an absolute path instead of $HOME.
  TestDir::Write(h + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + h + "/\xE6\x96\207\xE6\x9B\xB8\"\n");
  EXPECT_EQ(Folder(CSIDL_PERSONAL), h + "/\x95\xB6\x8F\x91");
}

TEST(SpecialFolders, DataFoldersAndOthers) {
  FakeHome home;
  const std::string h = home.dir.path();
  EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA), h + "/.local/share");
  EXPECT_TRUE(fs::is_directory(h + "/.local/share"));  // created
  EXPECT_EQ(Folder(CSIDL_APPDATA), h + "/.config");
  EXPECT_TRUE(fs::is_directory(h + "/.config"));  // created
  setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/conf").c_str(), 1);
  EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA), h + "/data");
  EXPECT_EQ(Folder(CSIDL_APPDATA), h + "/conf");
  // Relative XDG values count as unset, so the defaults under HOME return.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA), h + "/.local/share");
  EXPECT_EQ(Folder(CSIDL_APPDATA), h + "/.config");
  EXPECT_EQ(Folder(CSIDL_INTERNET_CACHE), h + "/.cache");
  EXPECT_EQ(Folder(CSIDL_PROFILE), h);
  EXPECT_EQ(Folder(0x00FF), "<none>");
  EXPECT_EQ(Folder(CSIDL_COOKIES), "<none>");
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE, nullptr), 0);
  // A path of 260 bytes or more is refused.
  std::string longHome = h + "/" + std::string(200, 'a') + "/" + std::string(60, 'b');
  // The two added names and their slashes come to 262 bytes, over the limit whatever the temporary
  // path's length. Creating the folder ensures that length, not absence, causes the refusal.
  fs::create_directories(longHome);
  setenv("HOME", longHome.c_str(), 1);
  EXPECT_EQ(Folder(CSIDL_PROFILE), "<none>");
}

// The Windows, system and program folders are the runtime's own, below the
// XDG data folder, made on first use; never a system folder.
TEST(SpecialFolders, WindowsFoldersAreEmulatedUnderTheDataFolder) {
  FakeHome home;
  const std::string h = home.dir.path();
  struct Case {
    int32_t csidl;
    const char* dataHome;  // XDG_DATA_HOME, or null for the default
    std::string expected;
  } cases[] = {
      {CSIDL_WINDOWS, nullptr, h + "/.local/share/kelp/Windows"},
      {CSIDL_SYSTEM, nullptr, h + "/.local/share/kelp/Windows/System32"},
      {CSIDL_WINDOWS | 0x8000, nullptr, h + "/.local/share/kelp/Windows"},
      {CSIDL_WINDOWS, "/data", h + "/data/kelp/Windows"},
      {CSIDL_SYSTEM, "/data", h + "/data/kelp/Windows/System32"},
      {CSIDL_PROGRAM_FILES, nullptr, h + "/.local/share/kelp/Program Files"},
      {CSIDL_PROGRAM_FILES_COMMON, "/data", h + "/data/kelp/Program Files"},
  };
  for (const Case& c : cases) {
    // Set or cleared for each row, because the previous row's value would otherwise carry over.
    if (c.dataHome) setenv("XDG_DATA_HOME", (h + c.dataHome).c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Folder(c.csidl), c.expected) << c.csidl;
    // The lookup itself must have created the folder, as nothing else in this test does.
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.csidl;
  }
}

TEST(NetStartup, FlagsAndSigpipe) {
  // Holds only if nothing earlier in the process has left the sockets started.
  EXPECT_EQ(SocketsStarted(), 0);
  EXPECT_EQ(StartSockets(), 1);
  EXPECT_EQ(SocketsStarted(), 1);
  EXPECT_EQ(StartSockets(), 1);
  struct sigaction sa;
  // A null new action only queries the current disposition.
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  // Writing into a pipe without a reader fails instead of killing us.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
  // One stop undoes both starts: the state is a flag, not a count.
  StopSockets();
  EXPECT_EQ(SocketsStarted(), 0);
}

TEST(Cpu, GetSystemValues) {
  DetectCpu();
  EXPECT_EQ(GetSystemCpuValue(5), static_cast<uint32_t>(GetCpuVendor()));
  // Indexes 6 to 9 map to feature words 0 to 3, so 6 reads features[0] and 9 reads features[3].
  // The out-of-range indexes below yield 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetSystemCpuValue(6 + i), g_cpuInfo.features[i]);
  EXPECT_EQ(GetSystemCpuValue(3), 0u);
  EXPECT_EQ(GetSystemCpuValue(10), 0u);
  EXPECT_EQ(GetSystemCpuValue(-1), 0u);
}
