// Game paths: code page 932 text in the Windows form, resolved to host paths.
#pragma once

#include <string>
#include <string_view>

// A lead byte of a double-byte code page 932 character (0x81-0x9F, 0xE0-0xFC).
inline bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Conversions through iconv "CP932". Bytes that do not convert are replaced
// by '?'.
std::string Cp932ToUtf8(std::string_view text);
std::string Utf8ToCp932(std::string_view text);

// Turns a code page 932 path into a UTF-8 host path: "\" becomes "/" (a 0x5C
// trail byte of a double-byte character never does), then each component is
// looked up exactly and, when missing, without regard to ASCII case. Each
// lookup takes the UTF-8 name first, then the component's raw code page 932
// bytes (the names a Windows archive unpacked without conversion has). A path
// that does not exist comes back converted, its existing prefix resolved, so
// that a write creates it (or replaces a file whose name differs only in case).
std::string ResolvePath(std::string_view cp932Path);
// ResolvePath for a file about to be opened: false, with no system call spent
// on an open that must fail, when some component of the path is missing (or
// the path is empty); else true, *hostPath holding the resolved path.
bool ResolveExistingPath(std::string_view cp932Path, std::string* hostPath);

// The code page 932 form of a name read from a host folder: a UTF-8 name
// converted, a name that is not UTF-8 (raw code page 932 bytes) as it is.
std::string HostNameToCp932(std::string_view hostName);

// The path with every "\" turned into "/", except a 0x5C trail byte of a
// double-byte character. Still code page 932.
std::string ToSlashPath(std::string_view cp932Path);

// Windows wildcard match of one code page 932 file name: '*' any run of
// characters, '?' one character (a double-byte character counts as one),
// ASCII letters without regard to case; "*" and "*.*" match every name, and a
// pattern ending in ".*" also matches a name without an extension.
bool MatchesWildcard(std::string_view cp932Name, std::string_view cp932Pattern);

// 1 when the path names an existing file or folder, else 0. Wildcards are allowed in the last component: 1 when some entry of
// that folder matches. A null or empty path gives 0.
int FileExists(const char* cp932Path);
