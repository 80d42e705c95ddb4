#include "platform/folder_listings.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr int64_t kSettledSeconds = 2;
constexpr size_t kKeptFolders = 64;
constexpr size_t kKeptNames = size_t(1) << 17;  // over all kept listings

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Two names are equal without regard to ASCII case exactly when these forms
// are equal.
std::string FoldAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
  return out;
}

// The same for code page 932 names, where a trail byte may be an ASCII letter
// ("ア" is 0x83 0x41) and compares exactly.
std::string FoldCp932(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsCp932LeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) ++i;
    else out[i] = static_cast<char>(AsciiLower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

// A folder's names, sorted in byte order, with the first name of each folded
// form.
struct FolderListing {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> firstByAsciiFold;
  std::unordered_map<std::string, uint32_t> firstByCp932Fold;
};

std::unique_ptr<FolderListing> MakeListing(std::vector<std::string> names) {
  auto listing = std::unique_ptr<FolderListing>(new (std::nothrow) FolderListing);
  if (!listing) return nullptr;
  try {
    std::sort(names.begin(), names.end());
    listing->names = std::move(names);
    listing->firstByAsciiFold.reserve(listing->names.size());
    listing->firstByCp932Fold.reserve(listing->names.size());
    for (uint32_t i = 0; i < listing->names.size(); ++i) {
      listing->firstByAsciiFold.try_emplace(FoldAscii(listing->names[i]), i);
      listing->firstByCp932Fold.try_emplace(FoldCp932(listing->names[i]), i);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return listing;
}

bool FindInListing(const FolderListing& listing, std::string_view utf8Name, std::string_view cp932Name,
                   std::string* entry) {
  const auto& names = listing.names;
  for (std::string_view exact : {utf8Name, cp932Name}) {
    const auto it = std::lower_bound(names.begin(), names.end(), exact);
    if (it != names.end() && *it == exact) {
      *entry = *it;
      return true;
    }
  }
  auto byAscii = listing.firstByAsciiFold.find(FoldAscii(utf8Name));
  if (byAscii != listing.firstByAsciiFold.end()) {
    *entry = names[byAscii->second];
    return true;
  }
  auto byCp932 = listing.firstByCp932Fold.find(FoldCp932(cp932Name));
  if (byCp932 != listing.firstByCp932Fold.end()) {
    *entry = names[byCp932->second];
    return true;
  }
  return false;
}

// Which folder it is and when it last changed: any entry made, removed or
// renamed in it moves both times.
struct FolderStamp {
  uint64_t device, inode;
  timespec modified, changed;
};

FolderStamp StampOf(const struct stat& st) { return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameStamp(const FolderStamp& a, const FolderStamp& b) {
  return a.device == b.device && a.inode == b.inode && SameTime(a.modified, b.modified) &&
         SameTime(a.changed, b.changed);
}

// A listing read now stays true while the stamp stays: every later change
// gets a time at least a whole clock tick of the coarsest file system past
// the stamp's.
bool IsSettled(const FolderStamp& stamp, const FileTime& now) {
  return stamp.modified.tv_sec < now.seconds - kSettledSeconds && stamp.changed.tv_sec < now.seconds - kSettledSeconds;
}

struct KeptListing {
  std::string folder;
  FolderStamp stamp;
  std::shared_ptr<const FolderListing> listing;  // null: too many names to keep, looked up name by name
  uint64_t lastUse;
};

size_t NameCount(const std::shared_ptr<const FolderListing>& listing) { return listing ? listing->names.size() : 0; }

struct ListingCache {
  std::mutex lock;
  std::vector<KeptListing> kept;
  size_t names = 0;  // over all of kept
  uint64_t uses = 0;
};

ListingCache& Cache() {
  static ListingCache cache;
  return cache;
}

// The folder's kept listing for this stamp; *known tells whether the folder
// was read at this stamp (the listing is null when it held too many names).
std::shared_ptr<const FolderListing> KeptListingOf(const std::string& folder, const FolderStamp& stamp, bool* known) {
  *known = false;
  ListingCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  for (KeptListing& k : cache.kept) {
    if (k.folder != folder) continue;
    if (!SameStamp(k.stamp, stamp)) return nullptr;
    k.lastUse = ++cache.uses;
    *known = true;
    return k.listing;
  }
  return nullptr;
}

// Keeps the listing in place of the folder's old one, dropping the least used
// listings while there are too many folders or names.
void Keep(const std::string& folder, const FolderStamp& stamp, std::shared_ptr<const FolderListing> listing) {
  const size_t count = NameCount(listing);
  ListingCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.lock);
  auto drop = [&](std::vector<KeptListing>::iterator it) {
    cache.names -= NameCount(it->listing);
    cache.kept.erase(it);
  };
  const auto old =
      std::find_if(cache.kept.begin(), cache.kept.end(), [&](const KeptListing& k) { return k.folder == folder; });
  if (old != cache.kept.end()) drop(old);
  while (!cache.kept.empty() && (cache.kept.size() >= kKeptFolders || cache.names + count > kKeptNames)) {
    drop(std::min_element(cache.kept.begin(), cache.kept.end(),
                          [](const KeptListing& a, const KeptListing& b) { return a.lastUse < b.lastUse; }));
  }
  try {
    cache.kept.push_back(KeptListing{folder, stamp, std::move(listing), ++cache.uses});
    cache.names += count;
  } catch (const std::bad_alloc&) {
  }
}

// The kept listings this thread's open batch has checked: every one, from
// the root down to the deepest folder of the paths the open tries, so the
// batch answers alike however deep the game's folder lies.
struct CheckedFolder {
  std::string folder;
  std::shared_ptr<const FolderListing> listing;
};

struct LookupBatch {
  int depth = 0;
  std::vector<CheckedFolder> checked;
};

thread_local LookupBatch t_batch;

const FolderListing* CheckedInBatch(const std::string& folder) {
  if (t_batch.depth == 0) return nullptr;
  for (const CheckedFolder& c : t_batch.checked)
    if (c.folder == folder) return c.listing.get();
  return nullptr;
}

// A folder that cannot be noted (no memory) is stat'ed again at its next
// lookup, which sees it as it is then.
void NoteInBatch(const std::string& folder, std::shared_ptr<const FolderListing> listing) {
  if (t_batch.depth == 0) return;
  try {
    t_batch.checked.push_back(CheckedFolder{folder, std::move(listing)});
  } catch (const std::bad_alloc&) {
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool FindFolderEntry(const std::string& hostFolder, std::string_view utf8Name, std::string_view cp932Name,
                     std::string* entry) {
  const std::string folder = hostFolder.empty() ? std::string(".") : hostFolder;
  // A name with a zero byte is not a name a folder can hold; the system
  // calls below see it cut there.
  const bool plainNames =
      utf8Name.find('\0') == std::string_view::npos && cp932Name.find('\0') == std::string_view::npos;
  if (plainNames) {
    const FolderListing* checked = CheckedInBatch(folder);
    if (checked) return FindInListing(*checked, utf8Name, cp932Name, entry);
  }
  struct stat st;
  if (plainNames && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    const FolderStamp stamp = StampOf(st);
    bool known = false;
    std::shared_ptr<const FolderListing> listing = KeptListingOf(folder, stamp, &known);
    if (!known && IsSettled(stamp, GetFileClockNow())) {
      std::vector<std::string> names;
      if (ListFolder(folder, &names)) {
        // A folder of more names than are kept is noted as such and looked
        // up name by name, never read whole again while it stays as it is.
        const bool tooMany = names.size() > kKeptNames;
        if (!tooMany) listing = MakeListing(std::move(names));
        if (listing || tooMany) Keep(folder, stamp, listing);
      }
    }
    if (listing) {
      NoteInBatch(folder, listing);
      return FindInListing(*listing, utf8Name, cp932Name, entry);
    }
  }
  // A folder changed in the last seconds: the name as it is, then a scan.
  const std::string utf8(utf8Name);
  if (Exists(hostFolder + utf8)) {
    *entry = utf8;
    return true;
  }
  const std::string raw(cp932Name);
  if (raw != utf8 && Exists(hostFolder + raw)) {
    *entry = raw;
    return true;
  }
  std::vector<std::string> names;
  if (!ListFolder(folder, &names)) return false;
  const std::unique_ptr<const FolderListing> listing = MakeListing(std::move(names));
  return listing && FindInListing(*listing, utf8Name, cp932Name, entry);
}

void BeginFolderLookupBatch() { ++t_batch.depth; }

void EndFolderLookupBatch() {
  if (t_batch.depth > 0 && --t_batch.depth == 0) t_batch.checked.clear();
}
