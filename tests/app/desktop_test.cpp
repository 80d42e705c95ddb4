// The wallpaper builtin: its result, and the desktop settings a game's call
// leaves behind, read back from the GSettings key file of a headless run.
#include "app/desktop_builtins.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"

namespace {

TEST(Desktop, WallpaperReturnsOneForEveryStyle) {
  RegisterDesktopBuiltins();
  int row = FindBuiltin("wallpaper");
  ASSERT_EQ(row, 272);
  ASSERT_NE(BuiltinTable[row].handler, nullptr);
  for (uint32_t style : {0u, 1u, 2u, 3u}) {
    uint32_t args[2] = {0x12345678u, style};  // a bad path address changes nothing
    EXPECT_EQ(BuiltinTable[row].handler(args), 1u);
  }
  EXPECT_EQ(SetWallpaper("C:\\wall.bmp", 3), 1u);
}

// Which background schemas a run finds. Every run finds only the test's own
// (tests/app/schemas), never the machine's: a desktop's schemas installed
// here or missing must not change what a case expects.
enum class Schemas {
  kGnome,     // GNOME's, as gsettings-desktop-schemas installs it
  kDesktops,  // GNOME's, Cinnamon's and MATE's
  kUnusual,   // GNOME's without picture-uri-dark, and MATE's without a path of its own
  kNone,      // none at all
};

// The GSETTINGS_SCHEMA_DIR of a run: the test's compiled schema folders
// (colon-separated), or a folder with none.
std::string SchemaFolders(Schemas schemas, const std::string& empty) {
  switch (schemas) {
    case Schemas::kGnome: return KELP_TEST_SCHEMAS "/gnome";
    case Schemas::kDesktops: return KELP_TEST_SCHEMAS "/gnome:" KELP_TEST_SCHEMAS "/desktops";
    case Schemas::kUnusual: return KELP_TEST_SCHEMAS "/unusual";
    case Schemas::kNone: break;
  }
  return empty;
}

// How the picture key holds the picture.
enum class PictureForm { kUri, kPath };

struct WallpaperCase {
  const char* name;
  const char* desktop;   // XDG_CURRENT_DESKTOP
  Schemas schemas;
  const char* picture;   // the script's path (UTF-8 here, code page 932 in the script)
  int style;
  const char* group;     // key-file group the keys land in; null: nothing is written
  const char* pictureKey;
  PictureForm form;
  bool dark;             // picture-uri-dark holds the picture too
  const char* options;   // picture-options
};

// The picture lies in a subfolder under a Japanese name, so each case also
// shows the game path turned absolute, "\" into "/", and code page 932 into
// UTF-8 (and escaped in a URI).
constexpr const char* kPicture = "pics\\壁紙.bmp";
constexpr const char* kPictureOnDisk = "pics/壁紙.bmp";
constexpr const char* kPictureUriTail = "pics/%E5%A3%81%E7%B4%99.bmp";

// A run after which the key file does not exist.
constexpr WallpaperCase Unchanged(const char* name, const char* desktop, Schemas schemas, const char* picture) {
  return {name, desktop, schemas, picture, 1, nullptr, nullptr, PictureForm::kUri, false, nullptr};
}

const WallpaperCase kCases[] = {
    {"GnomeTiles", "GNOME", Schemas::kGnome, kPicture, 1, "org/gnome/desktop/background", "picture-uri",
     PictureForm::kUri, true, "wallpaper"},
    {"UbuntuGnomeStretches", "ubuntu:GNOME", Schemas::kGnome, kPicture, 2, "org/gnome/desktop/background",
     "picture-uri", PictureForm::kUri, true, "stretched"},
    {"BudgieTilesWhenBothBitsAreSet", "Budgie:GNOME", Schemas::kGnome, kPicture, 3,
     "org/gnome/desktop/background", "picture-uri", PictureForm::kUri, true, "wallpaper"},
    {"PantheonCentres", "Pantheon", Schemas::kGnome, kPicture, 0, "org/gnome/desktop/background", "picture-uri",
     PictureForm::kUri, true, "centered"},
    {"OlderGnomeWithoutTheDarkKey", "GNOME", Schemas::kUnusual, kPicture, 2, "org/gnome/desktop/background",
     "picture-uri", PictureForm::kUri, false, "stretched"},
    {"CinnamonCentres", "X-Cinnamon", Schemas::kDesktops, kPicture, 4, "org/cinnamon/desktop/background",
     "picture-uri", PictureForm::kUri, false, "centered"},
    {"MateTakesAPath", "MATE", Schemas::kDesktops, kPicture, 1, "org/mate/desktop/background",
     "picture-filename", PictureForm::kPath, false, "wallpaper"},
    Unchanged("KdeChangesNothing", "KDE", Schemas::kDesktops, kPicture),
    Unchanged("NoDesktopChangesNothing", "", Schemas::kDesktops, kPicture),
    Unchanged("MissingPictureChangesNothing", "GNOME", Schemas::kGnome, "pics\\none.bmp"),
    Unchanged("FolderChangesNothing", "GNOME", Schemas::kGnome, "pics"),
    Unchanged("MateWithoutItsSchemaChangesNothing", "MATE", Schemas::kGnome, kPicture),
    Unchanged("RelocatableMateSchemaChangesNothing", "MATE", Schemas::kUnusual, kPicture),
    Unchanged("NoSchemasChangeNothing", "GNOME", Schemas::kNone, kPicture),
};

void PrintTo(const WallpaperCase& c, std::ostream* os) { *os << c.name; }

class WallpaperFromAGame : public testing::TestWithParam<WallpaperCase> {};

// Text as a string literal of a script holds it.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\' || ch == '"') out += '\\';
    out += ch;
  }
  return out;
}

// A key's value as the key file holds it (GVariant text), or "<missing>".
std::string KeyFileValue(GKeyFile* file, const char* group, const char* key) {
  gchar* v = g_key_file_get_value(file, group, key, nullptr);
  std::string out = v ? v : "<missing>";
  g_free(v);
  return out;
}

TEST_P(WallpaperFromAGame, KeysReadBack) {
  const WallpaperCase& c = GetParam();
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write(kPictureOnDisk, "BM");
  g.Write("game/main.c", Utf8ToCp932(BuiltinPrototypes() + "int main() {\n  if (wallpaper(\"" +
                                     Escaped(c.picture) + "\", " + std::to_string(c.style) +
                                     ") == 1) dir_create(\"returned-one\");\n  exit();\n}\n"));
  // The system's schema folders (XDG_DATA_DIRS/glib-2.0/schemas) are
  // replaced by a folder without schemas; the user's (XDG_DATA_HOME) lie in
  // the run's own home.
  const std::string empty = g.dir() + "/no-schemas";
  g.Write("no-schemas/.keep", "");
  const GameFolder::Env env = {{"GSETTINGS_BACKEND", "keyfile"},
                               {"XDG_CURRENT_DESKTOP", c.desktop},
                               {"XDG_DATA_DIRS", empty},
                               {"GSETTINGS_SCHEMA_DIR", SchemaFolders(c.schemas, empty)}};
  const GameRun r = g.Run(env);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(g.Exists("returned-one"));
  EXPECT_EQ(r.stderrText.find("GLib"), std::string::npos) << "GIO warned: " << r.stderrText;

  const std::string keyFile = g.home() + "/.config/glib-2.0/settings/keyfile";
  if (!c.group) {
    EXPECT_FALSE(g.Exists(keyFile)) << g.Read(keyFile);
    return;
  }
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, keyFile.c_str(), G_KEY_FILE_NONE, nullptr)) << r.stderrText;
  const std::string picture = c.form == PictureForm::kUri ? "'file://" + g.dir() + "/" + kPictureUriTail + "'"
                                                          : "'" + g.dir() + "/" + kPictureOnDisk + "'";
  EXPECT_EQ(KeyFileValue(file, c.group, c.pictureKey), picture);
  EXPECT_EQ(KeyFileValue(file, c.group, "picture-uri-dark"), c.dark ? picture : "<missing>");
  EXPECT_EQ(KeyFileValue(file, c.group, "picture-options"), "'" + std::string(c.options) + "'");
  gsize groups = 0;
  g_strfreev(g_key_file_get_groups(file, &groups));
  EXPECT_EQ(groups, 1u) << "only the running desktop's settings change";
  g_key_file_free(file);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WallpaperFromAGame, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WallpaperCase>& info) { return info.param.name; });

}  // namespace
