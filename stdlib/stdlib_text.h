// Standard-library builtins over rectangles, code page 932 strings,
// checksums, regular expressions, files and folders, system values, other
// programs and shared libraries.
//
// Every handler translates its script addresses through the arena and fails
// (returns its failure value) for an address that is not fully inside an
// allocated block, instead of touching memory it does not own.
#pragma once

#include <cstddef>
#include <cstdint>

// Binds every handler of this group and registers the runtime steps (regex
// library release, library slot release) with the script runtime.
void RegisterStdlibTextBuiltins();

// The groups, one per file.
void RegisterRectBuiltins();
void RegisterStringBuiltins();
void RegisterChecksumBuiltins();
void RegisterRegexBuiltins();
void RegisterFileBuiltins();
void RegisterSystemBuiltins();
void RegisterDllBuiltins();

// Checksums over native bytes (the builtins check the script range first).
uint32_t Hash32(const uint8_t* data, size_t size);
uint32_t Crc16(const uint8_t* data, int32_t length);
uint32_t Crc32(const uint8_t* data, int32_t length);

// 1 when some file or folder matches the code page 932 path (wildcards in the
// last component), else 0. Also used at start-up.
int StdlibFileExists(const char* cp932Path);

// Library slots: 256 loaded shared libraries, handle = slot index.
int32_t LoadDll(const char* cp932Name);
int32_t FreeDll(uint32_t handle);
// Unloads every used slot; returns 1. Runs at the runtime reset.
int FreeAllDlls();
void ResetDlls();
// Releases the regex library's state and every pattern and region still held.
void ResetRegex();
