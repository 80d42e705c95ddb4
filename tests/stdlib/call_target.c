/* A small shared library for the library-call tests. */
#include <stdint.h>

static int32_t g_calls;

int32_t callee_count_calls(void) { return ++g_calls; }
int32_t callee_sub(int32_t a, int32_t b) { return a - b; }
/* Every place has its own weight, so swapping two unequal words changes the sum. The words 1000,
   2000 and so on to 10000 give 385000. */
uint32_t callee_weighted10(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                           uint32_t h, uint32_t i, uint32_t j) {
  return a * 1 + b * 2 + c * 3 + d * 4 + e * 5 + f * 6 + g * 7 + h * 8 + i * 9 + j * 10;
}
int64_t callee_wide(void) { return 0x123456789ll; }
