// Start-up steps of the shell that stand on their own.
#pragma once

#include <string>
#include <vector>

// Splits [Script] Load (code page 932, 260-byte buffer) at its last "\" (a
// trail byte 0x5C of a double-byte character is not one): the part up to and
// including it goes to scriptFolder (260 bytes), the rest stays in load. An
// empty load becomes "main.c" in the folder "<exeBaseName>\".
void SplitScriptLoad(char* load, char* scriptFolder, const char* exeBaseName);

// The configuration chain: defaults are already set; reads "<base>.cfg",
// "configure.cfg" beside the executable and the per-user file, as
// [General] Inheritance, Company and Product allow, and sets savePath.
// Returns how many of them were there; *lookedFor (when given) gets every
// path it looked at, code page 932, for the note that no game was found.
int LoadConfigurationChain(const char* exeFolder, const char* exeBaseName,
                           std::vector<std::string>* lookedFor = nullptr);

// Looks for the data disc; returns 1 and sets g_appState.dataDiscDrive to its
// host folder, else 0 with it empty.
int FindDataDisc(const char* label);

// The executable's path as started (links not resolved), split into its
// folder (host path ending in "/") and base name (no last extension).
void LocateExecutable(const char* argv0, std::string* hostFolder, std::string* baseName);
