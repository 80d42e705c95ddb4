/*
 * Makes uniquely named temporary folders and removes them on destruction. CurrentTestDir also
 * enters its folder; its destructor runs before TestDir's, so the process has left the folder by
 * the time it is deleted.
 */
#include "tests/support/test_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TestDir::TestDir() {
  std::string tmpl = (fs::temp_directory_path() / "kelp-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return;
  std::error_code ec;
  // Resolves links in the temporary path, so that path() can match what getcwd reports.
  const fs::path canonical = fs::canonical(tmpl, ec);
  path_ = ec ? tmpl : canonical.string();
}

TestDir::~TestDir() {
  if (path_.empty()) return;
  // Tests make read-only files and folders; the owner may always write
  // again, so everything below can be removed.
  std::error_code ec;
  // The top folder comes first, as it cannot be listed without the owner's rights.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Each folder is opened up before the iterator steps into it. Links are skipped because
    // changing permissions follows them and could alter a folder outside.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TestDir::Put(const std::string& name, const std::string& bytes) const {
  const std::string file = *this / name;
  Write(file, bytes);
  return file;
}

bool TestDir::Write(const std::string& file, const std::string& bytes) {
  std::ofstream f(file, std::ios::binary);
  f << bytes;
  return f.good();
}

std::optional<std::string> TestDir::TryRead(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

CurrentTestDir::CurrentTestDir() {
  char cwd[4096];
  previous_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  entered_ = !path().empty() && chdir(path().c_str()) == 0;
}

CurrentTestDir::~CurrentTestDir() {
  if (chdir(previous_.c_str()) != 0 && chdir("/") != 0) {
  }
}
