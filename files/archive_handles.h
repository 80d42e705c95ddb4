// Archives kept open between the opens of their members. Games open
// thousands of members of a few archives; each open then costs one stat of
// the archive's path instead of an open and a close. Members are read with
// positioned reads only, so one handle serves every member open at once, on
// any thread. Up to 16 archives are kept, the least used one closed first;
// one whose path names another file now (replaced by a new one) is opened
// afresh. Thread-safe.
#pragma once

#include <string>

#include "platform/files.h"

// A handle on the regular file at hostPath for reading at offsets, and its
// information (as GetOpenFileInfo tells it) in *info; kNoFile when the path
// names no regular file. Give it back with ReleaseArchiveHandle.
FileHandle OpenArchiveHandle(const std::string& hostPath, FileInfo* info);
// Gives back a handle from OpenArchiveHandle (closing it unless it is kept).
void ReleaseArchiveHandle(FileHandle file);
