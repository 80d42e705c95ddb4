// The settings record of the whole runtime, filled once at start-up from the
// built-in defaults and the configuration chain of INI files.
#pragma once

#include <cstddef>
#include <cstdint>

struct Configuration {
  // [General]
  char company[260];
  char product[260];
  int32_t inheritance;
  int32_t debugMode;
  int32_t error;          // compared unsigned
  int32_t multiInstance;
  char title[256];
  // [Window]
  int32_t resize;
  int32_t restoreBounds;
  int32_t windowLeft;
  int32_t windowTop;
  int32_t windowWidth;
  int32_t windowHeight;
  // [Screen]
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t screenDepth;
  int32_t fullScreen;
  int32_t fixedAspectRatio;
  int32_t smoothing;
  // [System]
  int32_t mmx;
  int32_t multiThreading;
  int32_t direct3D;
  int32_t directSound;
  int32_t directMusic;
  char soundFont[260];    // SoundFont of the music synthesizer; empty: the system's General MIDI set
  int32_t directInput;
  int32_t net;
  // [Drive]
  int32_t cd;
  char cdRom[256];
  char cdDir[256];
  char cdAudio[260];      // folder of the CD audio track files; empty: the data disc or the game's folder
  // [Option]
  int32_t globalFocus;
  int32_t globalSound;
  int32_t confirmation;
  // [Script]
  char load[260];
  int32_t programSize;
  int32_t stackSize;
  int32_t heapSize;

  // Path of the last file of the configuration chain; SaveConfiguration
  // writes to it and the ini builtins use it as their default file.
  char savePath[260];
};

extern Configuration g_config;

// Sets every field to its built-in default.
void SetDefaultConfiguration();
// Reads one INI file over the current values (each key's current value is its
// default). Returns 1.
int LoadConfiguration(const char* path);
// Writes the window state (FullScreen and the four bounds) to path. Returns 1.
// Paths are code page 932 game paths (see platform/ini.h).
int SaveConfiguration(const char* path);

// The CD-DIR rule: appends "\" to a non-empty folder that ends neither in
// "\" nor in "/" (a double-byte character whose trail byte is 0x5C is no
// backslash), when the buffer of size bytes has room for it.
void AppendDirectorySeparator(char* dir, size_t size);
