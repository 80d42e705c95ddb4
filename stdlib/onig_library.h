// Oniguruma, loaded privately.
//
// The library also exports the POSIX names regcomp, regexec and regfree. Were
// it linked in the usual way those would stand in for the C library's in
// every other library of the process (Mesa's configuration reader calls
// them and hangs on a pattern of the wrong kind), so it is opened with
// RTLD_LOCAL and reached only through this table.
#pragma once

#include <oniguruma.h>

struct OnigLibrary {
  decltype(&onig_initialize) initialize;
  decltype(&onig_end) end;
  decltype(&onig_new) create;
  decltype(&onig_free) free;
  decltype(&onig_search) search;
  decltype(&onig_match) match;
  decltype(&onig_region_new) regionNew;
  decltype(&onig_region_free) regionFree;
  decltype(&onig_region_clear) regionClear;
  OnigEncoding sjis;             // the Shift_JIS encoding
  OnigSyntaxType* defaultSyntax;  // the library's default (Ruby) syntax
};

// The loaded library, or nullptr when it cannot be opened (then every regex
// builtin fails). Loaded once, on first use.
const OnigLibrary* Onig();
