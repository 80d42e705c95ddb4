// Hot loops of script code run as host machine code on x86-64 hosts; on
// other hosts, and while it is off, the interpreter runs everything. Results,
// flags, slice ends, the stop flag and error points are the interpreter's
// either way: translated code leaves for the interpreter at every instruction
// it does not handle itself (builtin calls, calls and returns, float
// arithmetic) and before any access it cannot prove safe, the code bytes are
// compared with the ones a translation was made from each time it is entered,
// and a store into them by any thread makes running translations leave at
// their next taken jump, call or return (native/native_loops.h).
#pragma once

#include <cstdint>

// On by default; KELP_TRANSLATION=0 in the environment at start-up turns it
// off (LoadVmTranslationSetting).
void SetVmTranslation(bool on);
bool VmTranslationOn();
// What a value of KELP_TRANSLATION asks for: "0" turns translation off; any
// other value, and none, leaves it on.
bool TranslationWantedBy(const char* value);
// Sets translation from KELP_TRANSLATION; done once at start-up, again by
// tests.
void LoadVmTranslationSetting();

// A loop head is translated after this many taken backward jumps to it, a
// function after this many calls.
constexpr int kHotBackEdges = 32;

// What the translator did on the calling thread since it started (tests and
// benchmarks compare two readings).
struct VmTranslationStats {
  uint64_t translations;      // loops and functions turned into host code
  uint64_t refusals;          // loops and functions found untranslatable
  uint64_t dropped;           // translations given up: code changed, gone cold or running short
  uint64_t entries;           // times host code was entered
  uint64_t hostInstructions;  // script instructions host code ran
  uint64_t protectCalls;      // mprotect calls on code chunks and mark pages
};
VmTranslationStats VmTranslationStatsOfThisThread();
