// The builtins of the drawing primitives and the quadrilateral mapping:
// gfill, gline, gpoly, freemap and rotate.
#pragma once

// Sets their handlers in the builtin table.
void RegisterDrawBuiltins();
