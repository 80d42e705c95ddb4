// Builtins of the font slots and text drawing: font_list, font_use,
// font_set, font_get, gtext, gtextf.
#pragma once

// Sets the handlers, the runtime's font init and reset steps, and the hook
// that gives every new script thread slot 0.
void RegisterTextBuiltins();
