#include "platform/desktop_wallpaper.h"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string_view>

namespace {

// What a key of a background schema holds.
enum class KeyValue {
  kPictureUri,       // the picture as a file URI
  kPictureFileName,  // the picture as an absolute path (UTF-8)
  kPlacement,        // the placement's name, below
};

struct BackgroundKey {
  const char* name;  // null ends the list
  KeyValue value;
  bool required;     // without it in the installed schema nothing is written
};

// A desktop that keeps its wallpaper in GSettings: the XDG_CURRENT_DESKTOP
// names that stand for it, its background schema and the keys written there.
// A key the installed schema lacks is passed over (picture-uri-dark came
// with later GNOME releases).
struct DesktopBackground {
  const char* desktopNames[5];  // null ends the list
  const char* schema;
  BackgroundKey keys[4];
};

constexpr DesktopBackground kDesktops[] = {
    {{"GNOME", "Unity", "Budgie", "Pantheon", nullptr},
     "org.gnome.desktop.background",
     {{"picture-uri", KeyValue::kPictureUri, true},
      {"picture-uri-dark", KeyValue::kPictureUri, false},
      {"picture-options", KeyValue::kPlacement, false},
      {nullptr, KeyValue::kPlacement, false}}},
    {{"X-Cinnamon", "Cinnamon", nullptr},
     "org.cinnamon.desktop.background",
     {{"picture-uri", KeyValue::kPictureUri, true},
      {"picture-options", KeyValue::kPlacement, false},
      {nullptr, KeyValue::kPlacement, false}}},
    {{"MATE", nullptr},
     "org.mate.background",
     {{"picture-filename", KeyValue::kPictureFileName, true},
      {"picture-options", KeyValue::kPlacement, false},
      {nullptr, KeyValue::kPlacement, false}}},
};

// The picture-options names of the placements, by WallpaperPlacement.
constexpr const char* kPlacementNames[] = {"centered", "wallpaper", "stretched"};

// The first component of the colon-separated XDG_CURRENT_DESKTOP that names
// a desktop of the table, or null.
const DesktopBackground* RunningDesktop() {
  const char* env = getenv("XDG_CURRENT_DESKTOP");
  if (!env) return nullptr;
  std::string_view rest(env);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string component(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    for (const DesktopBackground& d : kDesktops)
      for (const char* const* name = d.desktopNames; *name; ++name)
        if (g_ascii_strcasecmp(component.c_str(), *name) == 0) return &d;
  }
  return nullptr;
}

// The key's new value as a floating string variant, or null when the
// picture cannot be written in the key's form (a path that is not UTF-8 in
// a file-name key).
GVariant* ValueOf(KeyValue value, const char* absolutePath, WallpaperPlacement placement) {
  switch (value) {
    case KeyValue::kPictureUri: {
      gchar* uri = g_filename_to_uri(absolutePath, nullptr, nullptr);
      if (!uri) return nullptr;
      GVariant* v = g_variant_new_string(uri);
      g_free(uri);
      return v;
    }
    case KeyValue::kPictureFileName:
      return g_utf8_validate(absolutePath, -1, nullptr) ? g_variant_new_string(absolutePath) : nullptr;
    case KeyValue::kPlacement:
      return g_variant_new_string(kPlacementNames[placement]);
  }
  return nullptr;
}

// Sets one key when the schema has it as a string that accepts the value:
// GIO ends the process on a key its schema does not hold, and only warns
// about a value outside the key's choices.
bool SetKey(GSettings* settings, GSettingsSchema* schema, const BackgroundKey& key, const char* absolutePath,
            WallpaperPlacement placement) {
  if (!g_settings_schema_has_key(schema, key.name)) return false;
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key.name);
  bool set = false;
  if (g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING)) {
    if (GVariant* v = ValueOf(key.value, absolutePath, placement)) {
      g_variant_ref_sink(v);
      set = g_settings_schema_key_range_check(schemaKey, v) && g_settings_set_value(settings, key.name, v);
      g_variant_unref(v);
    }
  }
  g_settings_schema_key_unref(schemaKey);
  return set;
}

// Writes the desktop's keys together; nothing when a required one fails.
bool WriteBackground(const DesktopBackground& desktop, const char* absolutePath, WallpaperPlacement placement) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  // Looked up first: GSettings ends the process for a schema not installed,
  // and for one installed without a path of its own (relocatable).
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, desktop.schema, TRUE);
  if (!schema) return false;
  if (!g_settings_schema_get_path(schema)) {
    g_settings_schema_unref(schema);
    return false;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_delay(settings);
  bool ok = true;
  for (const BackgroundKey* key = desktop.keys; ok && key->name; ++key)
    if (!SetKey(settings, schema, *key, absolutePath, placement) && key->required) ok = false;
  if (ok) {
    g_settings_apply(settings);
    g_settings_sync();
  } else {
    g_settings_revert(settings);
  }
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return ok;
}

}  // namespace

bool SetDesktopWallpaper(const std::string& hostPath, WallpaperPlacement placement) {
  const DesktopBackground* desktop = RunningDesktop();
  if (!desktop) return false;
  char* absolutePath = realpath(hostPath.c_str(), nullptr);
  if (!absolutePath) return false;
  struct stat st;
  bool ok = stat(absolutePath, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) ok = WriteBackground(*desktop, absolutePath, placement);
  free(absolutePath);
  return ok;
}
