/*
 * Fills the one global settings record in layers and writes its window part back.
 * SetDefaultConfiguration has to run first, because LoadConfiguration passes each field's present
 * value as the fallback, so a key missing from one INI file keeps what the defaults or an earlier
 * file gave it. Loading several files in turn therefore lets the later one win key by key.
 * SaveConfiguration goes the other way for five values only, taking the full-screen state from
 * g_appState and the bounds from the record.
 */
#include "core/config.h"

#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "platform/ini.h"
#include "platform/paths.h"

Configuration g_config;

void SetDefaultConfiguration() {
  // Fields not set below stay zero: texts are empty and switches such as debugMode and fullScreen
  // are off. Clearing by bytes works because the record holds only integers and char arrays.
  memset(&g_config, 0, sizeof g_config);
  g_config.inheritance = 1;
  g_config.error = 1;
  g_config.restoreBounds = 1;
  g_config.screenWidth = 1280;
  g_config.screenHeight = 720;
  g_config.screenDepth = 24;
  g_config.fixedAspectRatio = 1;
  g_config.smoothing = 1;
  g_config.mmx = 1;
  g_config.multiThreading = 1;
  g_config.direct3D = 1;
  g_config.directSound = 1;
  g_config.globalFocus = 1;
  g_config.globalSound = 1;
  g_config.confirmation = 1;
  g_config.stackSize = 262144;
  g_config.heapSize = 8388608;
}

namespace {

// GetPrivateProfileStringA into the field's own buffer, its current value as
// the default.
void ReadText(const char* section, const char* key, char* field, uint32_t size, const char* path) {
  // field is both fallback and destination, so this relies on ReadProfileString accepting one
  // buffer for both.
  ReadProfileString(section, key, field, field, size, path);
}

// GetPrivateProfileIntA with the current value as the default.
void ReadInt(const char* section, const char* key, int32_t& field, const char* path) {
  field = ReadProfileInt(section, key, field, path);
}

}  // namespace

void AppendDirectorySeparator(char* dir, size_t size) {
  size_t len = strlen(dir);
  // An empty folder means "not set"; a lone backslash would turn it into a root path.
  if (len == 0) return;
  // The last character, not the last byte: a double-byte character whose
  // trail byte is 0x5C does not end the value in a backslash.
  size_t i = 0, last = 0;
  // The bytes 0x83 0x5C are one character: i steps from 0 to 2 while last stays 0, so i - last is
  // 2 and no separator is seen. The i + 1 < len test keeps a lead byte cut off at the end from
  // carrying i past the terminator.
  while (i < len) {
    last = i;
    i += (IsCp932LeadByte(static_cast<unsigned char>(dir[i])) && i + 1 < len) ? 2 : 1;
  }
  bool endsInSeparator = i - last == 1 && (dir[last] == '\\' || dir[last] == '/');
  // The backslash and the terminator need two bytes: with size 256, a folder of 254 bytes still
  // fits and one of 255 does not.
  if (endsInSeparator || len + 2 > size) return;  // no room: left as it is
  dir[len] = '\\';
  dir[len + 1] = 0;
}

int LoadConfiguration(const char* path) {
  Configuration& c = g_config;
  ReadText("General", "Company", c.company, sizeof c.company, path);
  ReadText("General", "Product", c.product, sizeof c.product, path);
  ReadInt("General", "Inheritance", c.inheritance, path);
  ReadInt("General", "DebugMode", c.debugMode, path);
  ReadInt("General", "Error", c.error, path);
  ReadInt("General", "MultiInstance", c.multiInstance, path);
  ReadText("General", "Title", c.title, sizeof c.title, path);

  ReadInt("Window", "Resize", c.resize, path);
  ReadInt("Window", "RestoreBounds", c.restoreBounds, path);
  ReadInt("Window", "WindowLeft", c.windowLeft, path);
  ReadInt("Window", "WindowTop", c.windowTop, path);
  ReadInt("Window", "WindowWidth", c.windowWidth, path);
  ReadInt("Window", "WindowHeight", c.windowHeight, path);

  ReadInt("Screen", "Width", c.screenWidth, path);
  ReadInt("Screen", "Height", c.screenHeight, path);
  ReadInt("Screen", "Depth", c.screenDepth, path);
  ReadInt("Screen", "FullScreen", c.fullScreen, path);
  ReadInt("Screen", "FixedAspectRatio", c.fixedAspectRatio, path);
  ReadInt("Screen", "Smoothing", c.smoothing, path);

  ReadInt("System", "MMX", c.mmx, path);
  ReadInt("System", "MultiThreading", c.multiThreading, path);
  ReadInt("System", "Direct3D", c.direct3D, path);
  ReadInt("System", "DirectSound", c.directSound, path);
  ReadInt("System", "DirectMusic", c.directMusic, path);
  ReadText("System", "SoundFont", c.soundFont, sizeof c.soundFont, path);
  ReadInt("System", "DirectInput", c.directInput, path);
  ReadInt("System", "Net", c.net, path);

  ReadInt("Drive", "CD", c.cd, path);
  ReadText("Drive", "CD-ROM", c.cdRom, sizeof c.cdRom, path);
  ReadText("Drive", "CD-DIR", c.cdDir, sizeof c.cdDir, path);
  // This runs for each file loaded, even one without the key; a folder completed earlier already
  // ends in a backslash and gets no second one.
  AppendDirectorySeparator(c.cdDir, sizeof c.cdDir);
  ReadText("Drive", "CDAudio", c.cdAudio, sizeof c.cdAudio, path);

  ReadInt("Option", "GlobalFocus", c.globalFocus, path);
  ReadInt("Option", "GlobalSound", c.globalSound, path);
  ReadInt("Option", "Confirmation", c.confirmation, path);

  ReadText("Script", "Load", c.load, sizeof c.load, path);
  ReadInt("Script", "ProgramSize", c.programSize, path);
  ReadInt("Script", "StackSize", c.stackSize, path);
  ReadInt("Script", "HeapSize", c.heapSize, path);
  return 1;
}

int SaveConfiguration(const char* path) {
  const Configuration& c = g_config;
  const int32_t bounds[4] = {c.windowLeft, c.windowTop, c.windowWidth, c.windowHeight};
  const char* const keys[4] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};
  char text[4][16];
  // The live state is saved here, not c.fullScreen, which holds the configured value.
  ProfileEdit edits[5] = {{"Screen", "FullScreen", g_appState.fullScreen.load() ? "1" : "0"}};
  for (int i = 0; i < 4; ++i) {
    // With restoreBounds 0 the bounds are written as 0 instead of being skipped, so older numbers
    // in the file do not survive. The longest value, -2147483648, has 11 characters and fits.
    snprintf(text[i], sizeof text[i], "%d", c.restoreBounds ? bounds[i] : 0);
    edits[i + 1] = {"Window", keys[i], text[i]};
  }
  // The five values in one write: a profile that holds a game's saves can be
  // megabytes long.
  WriteProfileStrings(edits, 5, path);
  return 1;
}
