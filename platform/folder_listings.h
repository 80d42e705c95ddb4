// Which entry of a host folder a game's path component names, answered from
// kept folder listings, so that looking for a file that is not there (a loose
// file before its archive, every open of an archive member) costs one stat of
// the folder instead of a scan of it.
//
// A listing is kept for a folder whose last change (its modification and
// status-change times) lay over 2 s back when it was read, and used while a
// stat of the folder shows the same device, inode and both times. Any entry
// made, removed or renamed since sets those times to a later second than the
// kept ones, even on a file system that stamps whole seconds, so a file a game
// writes and reads back within one second is never missed, and a removed one
// never found. A folder changed more recently is looked up without a listing.
// Up to 64 folders and 131,072 names are kept, the least used ones dropped;
// a folder of more names is noted as such and looked up name by name.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>

// The entry of hostFolder (empty for the current folder, else ending in '/')
// that a path component names: the UTF-8 name exactly, then the component's
// raw code page 932 bytes exactly, then the UTF-8 name without regard to
// ASCII case, then the raw bytes that way (a trail byte compares exactly).
// Among several matches of one kind, the first in byte order. false when the
// folder holds none (or cannot be read).
bool FindFolderEntry(const std::string& hostFolder, std::string_view utf8Name, std::string_view cp932Name,
                     std::string* entry);

// The lookups of one file open (its loose path, then each archive path it
// tries): between these calls, a folder whose kept listing this thread has
// already checked with a stat is not stat'ed again, so every lookup of the
// open sees the folders as they were when it began; a change made while the
// open runs may or may not be seen, as with any open. Calls nest.
void BeginFolderLookupBatch();
void EndFolderLookupBatch();
