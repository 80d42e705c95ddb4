/*
 * Defines the shared switch for the row loops, initially on.
 */
#include "gfx/plane/parallel_rows.h"

std::atomic<uint32_t> MultiThreadingFlag{1};
