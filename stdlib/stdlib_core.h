// The core of the scripts' standard library: INI files, stdio streams,
// memory, the system-data block, maths and random numbers, curves and key
// frames.
#pragma once

// Binds the handlers of those builtins, plugs the closing of the scripts'
// streams and the system-data write-back into the runtime reset and starts
// watching for released program images.
void RegisterStdlibCoreBuiltins();

// Per-family registration, called by RegisterStdlibCoreBuiltins.
void RegisterIniBuiltins();
void RegisterStdioBuiltins();
void RegisterMemoryBuiltins();
void RegisterSystemDataBuiltins();
void RegisterMathsBuiltins();
void RegisterCurveBuiltins();

// Flushes and closes every stream the scripts left open; their handles fail
// from then on. A stream that a builtin call still works on (its thread was
// left blocked inside it) is closed when that call returns, not waited for.
// Runs at the runtime reset.
void CloseAllStreams();
