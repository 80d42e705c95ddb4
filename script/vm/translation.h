// Hot loops of script code run as host machine code on x86-64 hosts; on
// other hosts, and while it is off, the interpreter runs everything. Results,
// flags, slice ends, the stop flag and error points are the interpreter's
// either way: translated code leaves for the interpreter at every instruction
// it does not handle itself (builtin calls, calls and returns, float
// arithmetic) and before any access it cannot prove safe, and the loop's code
// bytes are compared with the ones it was made from each time it is entered,
// so code a script rewrites runs as written.
#pragma once

void SetVmTranslation(bool on);  // default on
bool VmTranslationOn();
// A loop head is translated after this many taken backward jumps to it.
constexpr int kHotBackEdges = 32;
