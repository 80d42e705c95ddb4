// A scratch folder that is the current directory for one test, with helpers
// to lay out loose files, archives and a data disc in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "files/archive_format.h"
#include "files/exp_file.h"
#include "files/fast_file.h"
#include "platform/paths.h"
#include "tests/support/test_dir.h"
#include "tools/mkarc/archive_writer.h"

using MemberList = std::vector<std::pair<std::string, std::string>>;  // code page 932 name, bytes

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.entered());
    SetDefaultConfiguration();
    SetDataDiscRoot("");
  }
  void TearDown() override {
    SetDataDiscRoot("");
  }

  // Host path (relative to the scratch folder) of a code page 932 game path.
  static std::string Host(const std::string& cp932) {
    std::string slashed = cp932;
    for (size_t i = 0; i < slashed.size(); ++i) {
      if (IsCp932LeadByte(static_cast<unsigned char>(slashed[i]))) ++i;
      else if (slashed[i] == '\\') slashed[i] = '/';
    }
    return Cp932ToUtf8(slashed);
  }
  // Writes a file at a code page 932 game path, making its folders.
  static void Put(const std::string& cp932Path, const std::string& bytes) {
    const std::filesystem::path host = Host(cp932Path);
    if (host.has_parent_path()) std::filesystem::create_directories(host.parent_path());
    TestDir::Write(host.string(), bytes);
  }
  static std::string Get(const std::string& hostPath) { return TestDir::Read(hostPath); }
  // Writes an archive at a code page 932 game path with the archive tool.
  static void PutArchive(const std::string& cp932Path, const MemberList& members, uint32_t seed = 0x1234567u) {
    std::vector<ArchiveMemberInput> in;
    for (const auto& [name, data] : members) in.push_back(ArchiveMemberInput{name, data, {}});
    const std::filesystem::path host = Host(cp932Path);
    if (host.has_parent_path()) std::filesystem::create_directories(host.parent_path());
    std::string error;
    ASSERT_TRUE(WriteArchive(host.string(), in, seed, &error)) << error;
  }
  // Everything left to read in a fast file, or "<null>" for no file.
  static std::string ReadRest(FastFile* f) {
    if (!f) return "<null>";
    std::string out;
    char buffer[7];  // small, so reads cross many block boundaries
    uint32_t got = 0;
    while (ReadFastFile(f, buffer, sizeof buffer, &got) && got > 0) out.append(buffer, got);
    return out;
  }
  // Opens, reads whole and closes; "<null>" when the open fails.
  static std::string OpenAndRead(const std::string& path) {
    FastFile* f = OpenFastFile(path.c_str());
    std::string out = ReadRest(f);
    CloseFastFile(f);
    return out;
  }

  CurrentTestDir folder_;
  const std::string dir_ = folder_.path();
};
