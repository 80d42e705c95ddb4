/*
 * Opens Oniguruma at run time and fills a table of its functions and data, all under one
 * call_once. The table is published through g_loaded only when every symbol was found, so callers
 * get a complete table or nullptr. A failed load is not tried again.
 */
#include "stdlib/onig_library.h"


#include <mutex>

#include "platform/shared_library.h"

namespace {

OnigLibrary g_library;
const OnigLibrary* g_loaded = nullptr;
std::once_flag g_once;

template <class T>
bool Bind(SharedLibrary* dl, const char* name, T* out) {
  *out = reinterpret_cast<T>(FindLibrarySymbol(dl, name));
  return *out != nullptr;
}

void Load() {
  SharedLibrary* dl = OpenSharedLibrary(KELP_ONIG_SONAME);
  if (!dl) dl = OpenSharedLibrary("libonig.so");
  if (!dl) return;
  OnigLibrary& l = g_library;
  OnigSyntaxType** defaultSyntax = nullptr;
  bool ok = Bind(dl, "onig_initialize", &l.initialize) && Bind(dl, "onig_end", &l.end) &&
            Bind(dl, "onig_new", &l.create) && Bind(dl, "onig_free", &l.free) &&
            Bind(dl, "onig_search", &l.search) && Bind(dl, "onig_match", &l.match) &&
            Bind(dl, "onig_region_new", &l.regionNew) && Bind(dl, "onig_region_free", &l.regionFree) &&
            Bind(dl, "onig_region_clear", &l.regionClear) && Bind(dl, "OnigEncodingSJIS", &l.sjis) &&
            Bind(dl, "OnigDefaultSyntax", &defaultSyntax);
  // OnigDefaultSyntax is itself a pointer variable, so its symbol is the address of a pointer and
  // is followed once to reach the syntax.
  if (!ok || !*defaultSyntax) {
    CloseSharedLibrary(dl);
    return;
  }
  l.defaultSyntax = *defaultSyntax;
  g_loaded = &l;  // kept open for the rest of the process
}

}  // namespace

const OnigLibrary* Onig() {
  std::call_once(g_once, Load);
  return g_loaded;
}
