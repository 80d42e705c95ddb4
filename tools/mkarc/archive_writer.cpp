/*
 * Packs members into one archive file: magic, seed, masked counts and entry table, names, then the
 * members' bytes. WriteArchive sorts and checks the members, works out the whole head in memory
 * and only then creates the file, copying host files through CopyFileInto. CollectArchiveFolder
 * prepares its input from a folder, storing paths instead of contents, so the files must stay
 * unchanged until the archive is written.
 */
#include "tools/mkarc/archive_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "files/archive_format.h"
#include "platform/paths.h"

namespace {

// Lowest byte first on any host: 0x01020304 is written as 04 03 02 01.
void PutLe32(std::string* out, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  out->append(b, 4);
}

// Copies in blocks of 64 KB, so large files are not held in memory. The caller keeps ownership of
// out and closes it, also on failure.
bool CopyFileInto(FILE* out, const std::string& source, uint64_t expected, std::string* error) {
  FILE* in = fopen(source.c_str(), "rb");
  if (!in) {
    *error = "cannot read " + source;
    return false;
  }
  char buffer[1 << 16];
  uint64_t copied = 0;
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, n, out) != n) {
      fclose(in);
      *error = "write failed";
      return false;
    }
    copied += n;
  }
  const bool readError = ferror(in);
  fclose(in);
  // The table with the expected size is already written by now, so a file that grew or shrank
  // would shift every member after it.
  if (readError || copied != expected) {
    *error = "cannot read " + source + " (changed while being written?)";
    return false;
  }
  return true;
}

}  // namespace

bool WriteArchive(const std::string& hostPath, std::vector<ArchiveMemberInput> members, uint32_t seed,
                  std::string* error) {
  // Sorting also brings equal names together, so the check below needs to compare neighbours only.
  std::sort(members.begin(), members.end(), [](const ArchiveMemberInput& a, const ArchiveMemberInput& b) {
    return CompareArchiveNames(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (size_t i = 0; i < members.size(); ++i) {
    // Names are stored with a closing zero byte, so one inside a name would cut it short.
    if (members[i].name.empty() || members[i].name.find('\0') != std::string::npos) {
      *error = "member with an empty or invalid name";
      return false;
    }
    if (i > 0 && CompareArchiveNames(members[i - 1].name.c_str(), members[i].name.c_str()) == 0) {
      *error = "two members whose names differ only in letter case: " + members[i - 1].name + ", " + members[i].name;
      return false;
    }
  }

  // Sizes first, so every offset is known before anything is written.
  std::vector<uint64_t> sizes(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i].sourcePath.empty()) {
      sizes[i] = members[i].data.size();
    } else {
      std::error_code ec;
      sizes[i] = std::filesystem::file_size(members[i].sourcePath, ec);
      if (ec) {
        *error = "cannot read " + members[i].sourcePath;
        return false;
      }
    }
  }
  std::string names;
  std::vector<uint32_t> nameOffsets(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    // Offsets count from the start of the name block: "a.png" and "b.png" get 0 and 6, and the
    // block is 12 bytes long.
    nameOffsets[i] = static_cast<uint32_t>(names.size());
    names += members[i].name;
    names += '\0';
  }
  const uint64_t count = members.size();
  // Member data starts after the header, the table and the names; offsets count from the start of
  // the file.
  uint64_t offset = kArchiveHeaderSize + count * kArchiveEntrySize + names.size();
  std::vector<uint32_t> words;
  words.reserve(count * 3);
  for (size_t i = 0; i < members.size(); ++i) {
    // Tested in 64 bits before the casts below, which would silently drop the upper half. The
    // limit holds for each member's end, not just its start.
    if (offset + sizes[i] > 0xFFFFFFFFull) {
      *error = "archive larger than 4 GB";
      return false;
    }
    words.push_back(nameOffsets[i]);
    words.push_back(static_cast<uint32_t>(offset));
    words.push_back(static_cast<uint32_t>(sizes[i]));
    offset += sizes[i];
  }
  if (count > 0xFFFFFFFFull || names.size() > 0xFFFFFFFFull) {
    *error = "too many members";
    return false;
  }

  std::string head(kArchiveMagic, sizeof kArchiveMagic);
  // Keys are used up in a fixed order: the count, the size of the names, then one for each table
  // word. A reader has to draw them in the same order. The seed, the names and the member data are
  // written unmasked.
  ArchiveKeyStream keys = MakeArchiveKeyStream(seed);
  PutLe32(&head, seed);
  PutLe32(&head, static_cast<uint32_t>(count) ^ NextArchiveKey(keys));
  PutLe32(&head, static_cast<uint32_t>(names.size()) ^ NextArchiveKey(keys));
  for (uint32_t w : words) PutLe32(&head, w ^ NextArchiveKey(keys));
  head += names;

  FILE* out = fopen(hostPath.c_str(), "wb");
  if (!out) {
    *error = "cannot create " + hostPath;
    return false;
  }
  bool ok = fwrite(head.data(), 1, head.size(), out) == head.size();
  if (!ok) *error = "write failed";
  for (size_t i = 0; ok && i < members.size(); ++i) {
    if (members[i].sourcePath.empty()) {
      const std::string& d = members[i].data;
      ok = fwrite(d.data(), 1, d.size(), out) == d.size();
      if (!ok) *error = "write failed";
    } else {
      ok = CopyFileInto(out, members[i].sourcePath, sizes[i], error);
    }
  }
  // Buffered bytes may reach the disk only here, so a full disk can show up as late as this. The
  // file is closed even after an earlier failure, whose message is then kept.
  if (fclose(out) != 0 && ok) {
    *error = "write failed";
    ok = false;
  }
  // A failed run leaves no partial archive behind, but a file that was there before is lost too,
  // since opening it emptied it.
  if (!ok) remove(hostPath.c_str());
  return ok;
}

bool CollectArchiveFolder(const std::string& folder, std::vector<ArchiveMemberInput>* members, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) {
    *error = "cannot read folder " + folder;
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      *error = "cannot read folder " + folder;
      return false;
    }
    if (!it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(folder);
    std::string utf8;
    for (const auto& part : rel) {
      if (!utf8.empty()) utf8 += '/';
      utf8 += part.string();
    }
    std::string name = Utf8ToCp932(utf8);
    // Converting back and comparing finds characters that the code page lacks, which would
    // otherwise be stored under a different name.
    if (Cp932ToUtf8(name) != utf8) {
      *error = "name not representable in code page 932: " + utf8;
      return false;
    }
    // Inner separators become "\" (a 0x5C trail byte is left alone).
    for (size_t i = 0; i < name.size(); ++i) {
      if (IsCp932LeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ++i;
      else if (name[i] == '/') name[i] = '\\';
    }
    // With data empty and the path set, WriteArchive reads the file itself when its turn comes.
    members->push_back(ArchiveMemberInput{name, {}, it->path().string()});
  }
  return true;
}
