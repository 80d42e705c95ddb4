// script/vm/translation.h
#pragma once
// Hot loops of script code run as host machine code on x86-64 hosts; elsewhere,
// and while it is off, the interpreter runs everything. Results, flags, slice
// ends, the stop flag and error points are the interpreter's either way.
void SetVmTranslation(bool on);   // default on
bool VmTranslationOn();
// A loop head is translated after this many taken backward jumps to it.
constexpr int kHotBackEdges = 32;
