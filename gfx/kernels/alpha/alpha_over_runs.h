// The run forms of the s32d32 alpha step: a 32-bit source with alpha over
// a 32-bit destination with alpha, many pixels of a one-to-one row at once.
// Every form gives exactly the bytes of AlphaOver<DstBgra32> one pixel at
// a time; the widest form the host runs is chosen once, so which one draws
// never shows in a pixel.
#pragma once

#include <cstdint>

// Works the first m of the n pixels at s over d at opacity weight w, with
// the bytes of m single steps, and returns m; the caller works the rest
// one pixel at a time.
using AlphaOverRunFn = int32_t (*)(const uint8_t* s, uint8_t* d, int32_t n, int32_t w);

enum AlphaOverRunForm : int32_t {
  ALPHA_OVER_RUN_SSE2,    // four pixels at a time (the baseline; one at a time without SSE2)
  ALPHA_OVER_RUN_AVX2,    // eight
  ALPHA_OVER_RUN_AVX512,  // sixteen, by 52-bit multiply-adds; the last pixels under a mask
  ALPHA_OVER_RUN_FORM_COUNT
};

struct AlphaOverRunEntry {
  const char* name;
  AlphaOverRunFn run;
  bool (*hostRuns)();  // the host has every instruction the form uses
};

// Indexed by AlphaOverRunForm, narrowest first.
extern const AlphaOverRunEntry AlphaOverRunForms[ALPHA_OVER_RUN_FORM_COUNT];

// The widest form the host runs, chosen on the first call.
AlphaOverRunFn AlphaOverRun();
