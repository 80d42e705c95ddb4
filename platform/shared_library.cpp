#include "platform/shared_library.h"

#include <dlfcn.h>

// The handle the loader gives is the library pointer itself.

SharedLibrary* OpenSharedLibrary(const std::string& hostPathOrName) {
  return static_cast<SharedLibrary*>(dlopen(hostPathOrName.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* FindLibrarySymbol(SharedLibrary* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void CloseSharedLibrary(SharedLibrary* library) {
  if (library) dlclose(library);
}
