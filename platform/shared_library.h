// Shared libraries opened at run time: the libraries scripts load and call,
// and optional libraries the runtime uses when they are installed.
#pragma once

#include <string>

// An open library; only a pointer to it is ever held.
struct SharedLibrary;

// Opens the library at a host path (a path with a '/'), or by a bare name on
// the system's library path. Its symbols stay its own (they never resolve
// another library's references), and every reference is bound at once, so a
// library that cannot be fully bound fails here. nullptr when it cannot be
// opened.
SharedLibrary* OpenSharedLibrary(const std::string& hostPathOrName);
// The address of a function or variable the library exports; nullptr when
// it has none of that name or library is null.
void* FindLibrarySymbol(SharedLibrary* library, const char* name);
// Closes the library; its symbols' addresses are no longer valid. Null is
// allowed.
void CloseSharedLibrary(SharedLibrary* library);
