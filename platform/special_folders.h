// The special folders scripts ask for by number (desktop, documents, ...),
// found among the XDG user folders.
//
// The path comes back as code page 932 text (converted from the host's
// UTF-8; a character with no CP932 form becomes '?'), without a final
// separator, so that the callers can append "\" and names and hand the result
// to the path resolver like any other game path.
#pragma once

#include <cstdint>
#include <string>

// CSIDL values a script or the shell may pass. Flag bits (0xFF00, e.g.
// CSIDL_FLAG_CREATE) are ignored.
enum : int32_t {
  CSIDL_DESKTOP = 0x0000,
  CSIDL_PROGRAMS = 0x0002,
  CSIDL_PERSONAL = 0x0005,  // the user's documents folder
  CSIDL_FAVORITES = 0x0006,
  CSIDL_STARTUP = 0x0007,
  CSIDL_RECENT = 0x0008,
  CSIDL_SENDTO = 0x0009,
  CSIDL_STARTMENU = 0x000B,
  CSIDL_MYMUSIC = 0x000D,
  CSIDL_MYVIDEO = 0x000E,
  CSIDL_DESKTOPDIRECTORY = 0x0010,
  CSIDL_NETHOOD = 0x0013,
  CSIDL_FONTS = 0x0014,
  CSIDL_TEMPLATES = 0x0015,
  CSIDL_COMMON_STARTMENU = 0x0016,
  CSIDL_COMMON_PROGRAMS = 0x0017,
  CSIDL_COMMON_STARTUP = 0x0018,
  CSIDL_COMMON_DESKTOPDIRECTORY = 0x0019,
  CSIDL_APPDATA = 0x001A,
  CSIDL_PRINTHOOD = 0x001B,
  CSIDL_LOCAL_APPDATA = 0x001C,
  CSIDL_COMMON_FAVORITES = 0x001F,
  CSIDL_INTERNET_CACHE = 0x0020,
  CSIDL_COOKIES = 0x0021,
  CSIDL_HISTORY = 0x0022,
  CSIDL_COMMON_APPDATA = 0x0023,
  CSIDL_WINDOWS = 0x0024,
  CSIDL_SYSTEM = 0x0025,
  CSIDL_PROGRAM_FILES = 0x0026,
  CSIDL_MYPICTURES = 0x0027,
  CSIDL_PROFILE = 0x0028,
  CSIDL_PROGRAM_FILES_COMMON = 0x002B,
  CSIDL_COMMON_TEMPLATES = 0x002D,
  CSIDL_COMMON_DOCUMENTS = 0x002E,
  CSIDL_COMMON_MUSIC = 0x0035,
  CSIDL_COMMON_PICTURES = 0x0036,
  CSIDL_COMMON_VIDEO = 0x0037,
  CSIDL_FLAG_MASK = 0xFF00,
};

// Writes the folder's path into buf (260 bytes, always terminated) and
// returns 1; returns 0 (buf empty) for a folder id without a counterpart, or
// a path of 260 bytes or more.
//
// Counterparts (XDG user folders from $XDG_CONFIG_HOME/user-dirs.dirs, then
// the environment variable of the same name; a named folder that does not
// exist falls back as the user-dirs rules say):
//   PERSONAL, COMMON_DOCUMENTS        XDG_DOCUMENTS_DIR, else ~/Documents when
//                                     it exists, else the runtime's
//                                     "Documents" (never $HOME)
//   DESKTOP, DESKTOPDIRECTORY,
//   COMMON_DESKTOPDIRECTORY           XDG_DESKTOP_DIR, else ~/Desktop, else $HOME
//   MYMUSIC, COMMON_MUSIC             XDG_MUSIC_DIR, else ~/Music, else $HOME
//   MYPICTURES, COMMON_PICTURES       XDG_PICTURES_DIR, else ~/Pictures, else $HOME
//   MYVIDEO, COMMON_VIDEO             XDG_VIDEOS_DIR, else ~/Videos, else $HOME
//   TEMPLATES, COMMON_TEMPLATES       XDG_TEMPLATES_DIR, else ~/Templates, else $HOME
//   APPDATA                           $XDG_CONFIG_HOME, else ~/.config (created)
//   LOCAL_APPDATA, COMMON_APPDATA     $XDG_DATA_HOME, else ~/.local/share
//                                     (created when missing; the common folder
//                                     is per user too, as it must be writable)
//   INTERNET_CACHE                    $XDG_CACHE_HOME, else ~/.cache (created)
//   PROGRAMS, STARTMENU,
//   COMMON_PROGRAMS, COMMON_STARTMENU the data home's "applications"
//   STARTUP, COMMON_STARTUP           $XDG_CONFIG_HOME/autostart
//   FONTS                             the data home's "fonts"
//   PROFILE                           $HOME
//   WINDOWS                           the runtime's "Windows"
//   SYSTEM                            the runtime's "Windows/System32"
//   PROGRAM_FILES, PROGRAM_FILES_COMMON the runtime's "Program Files"
//   anything else                     none (0)
// The runtime's folders lie in the data home's "kelp" and are created on
// first use, so a game that writes into its Windows folder or documents
// writes into the user's own files, never a system folder or the bare home.
// $HOME falls back to the password database's home folder.
int GetSpecialFolderPath(int32_t csidl, char* buf260);

// The same as a UTF-8 host path; empty when there is none.
std::string GetSpecialFolderHostPath(int32_t csidl);
