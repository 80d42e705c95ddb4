// The core of the scripts' standard library: INI files, stdio streams,
// memory, the system-data block, maths and random numbers, curves and key
// frames.
#pragma once

// Binds the handlers of those builtins, plugs the system-data write-back
// into the runtime reset and starts watching for released program images.
void RegisterStdlibCoreBuiltins();

// Per-family registration, called by RegisterStdlibCoreBuiltins.
void RegisterIniBuiltins();
void RegisterStdioBuiltins();
void RegisterMemoryBuiltins();
void RegisterSystemDataBuiltins();
void RegisterMathsBuiltins();
void RegisterCurveBuiltins();
