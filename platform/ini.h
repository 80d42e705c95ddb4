// Profile (INI) files: the game's settings and the saves some games keep in
// them.
//
// - Paths are code page 932 game paths, resolved through ResolvePath. A
//   file name without a folder ("game.ini") lies in the emulated Windows
//   folder (special_folders.h); any other relative path (".\\game.ini",
//   "save\\game.ini") is taken from the current directory. Section names,
//   keys and values are code page 932 bytes.
// - Sections and keys compare without regard to ASCII case (a trail byte of a
//   double-byte character is compared exactly). Names and values are trimmed
//   of spaces and tabs; one pair of matching surrounding quotes (" or ') is
//   stripped from a value. Lines starting with ';' are comments; lines without
//   '=' are not keys. Keys before the first section header belong to the
//   section "". The first matching key of the first matching section wins.
// - Reads accept CR LF, LF and lone CR line ends; a write rewrites the whole file with
//   CRLF line ends, keeping every other line as it was.
// - A file is parsed once per change: reads use the parsed copy while the
//   file keeps its device, inode, size, write time and change time (and for a
//   moment after a change, while a further change could keep them, parse it
//   again), and a write keeps the lines it wrote (ini.cpp).
// - A write is one read-modify-write of the file under its replace lock
//   (files.h): writers in other threads and in other instances of the game
//   take turns, and none loses a key another wrote.
// - All functions are thread-safe (one lock for all files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The host path of a profile file named by a script or the configuration.
std::string ProfileHostPath(const char* cp932Path);

// Copies the value of key in section, or
// defaultValue (trailing spaces removed; null counts as "") when the key is
// missing, into out, cut to outSize - 1 bytes and always terminated (when
// outSize > 0). Returns the number of bytes copied, without the terminator.
// A null key lists the keys of the section, a null section lists the section
// names, each terminated, the list ending with an extra zero; a list that
// does not fit is cut and the result is outSize - 2. out may alias
// defaultValue (LoadConfiguration passes a field as its own default).
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                           uint32_t outSize, const char* path);

// The value's leading decimal number: optional sign,
// then digits, accumulated in 32 bits with wrap-around ("4294967297" gives 1);
// a value that does not start with a number gives 0. defaultValue when the
// key is missing, or when its value is empty.
int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path);

// Creates the file when missing (not its folder).
// Replaces the value of an existing key in place (keeping the key's spelling),
// appends a missing key after the last non-blank line of its section, and a
// missing section (header and key) at the end of the file. A null value
// deletes the key; a null key deletes the whole section. Returns false when
// the section is null or the file cannot be read or written (a read-only
// file, whoever runs the game, or one another writer holds past the replace
// lock's wait).
bool WriteProfileString(const char* section, const char* key, const char* value, const char* path);

// One write of WriteProfileString's kind.
struct ProfileEdit {
  const char* section;
  const char* key;
  const char* value;
};

// The edits applied in order as by WriteProfileString each, and the file
// written once (the window state at exit is several values). false when an
// edit's section is null (the others are still made) or the file cannot be
// read or written.
bool WriteProfileStrings(const ProfileEdit* edits, size_t count, const char* path);

// How many times a profile file has been read and parsed in this process.
uint64_t CountProfileParses();
