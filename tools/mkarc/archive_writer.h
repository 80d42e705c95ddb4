// Writes resource archives ("QOB-ARC2") in the layout, key stream and name
// order that the runtime reads (files/ARCHIVE_FORMAT.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveMemberInput {
  std::string name;        // code page 932, inner separators as loaders write them ("bg\sky.png")
  std::string data;        // the member's bytes, unless sourcePath is set
  std::string sourcePath;  // host file to copy the bytes from instead
};

// Writes the members, sorted in the archive name order, to hostPath.
// Fails (false, with a reason in *error) on two names that the order takes as
// equal, an archive past 4 GB, or an input or output error.
bool WriteArchive(const std::string& hostPath, std::vector<ArchiveMemberInput> members, uint32_t seed,
                  std::string* error);

// Adds every regular file below the host folder, named by its path relative to
// it with "\" between the parts, in code page 932. Fails on a name that code
// page 932 cannot hold or an unreadable folder.
bool CollectArchiveFolder(const std::string& folder, std::vector<ArchiveMemberInput>* members, std::string* error);
