#include "regionpackage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "include/vfilepackage.h"
#include "include/vfilepackman.h"
#include "include/vpackformat.h"
#include "include/vpackstorage.h"
#include "include/vwchar.h"

namespace {

// ASCII letters folded, for extensions in any letter case.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool EndsWithClt(const char* name) {
    const size_t n = std::strlen(name);
    return n >= 4 && AsciiLower(name + (n - 4)) == ".clt";
}

// Each mount serves a folder of its own, so that two packages mounted at once (diff) never
// serve each other's names.
int NextFolder() {
    static int count = 0;
    return ++count;
}

// The folder the editing open of ReplacePackageEntry serves; names given with it lose it.
constexpr char kEditFolder[] = "region-package-edit\\";

} // namespace

bool SplitPackagePath(const std::string& spec, std::string* package, std::string* name,
                      bool plainFileWins) {
    const size_t mark = AsciiLower(spec).rfind(".pck:");
    std::error_code ignored;
    if (mark == std::string::npos || (plainFileWins && std::filesystem::exists(spec, ignored)))
        return false;
    *package = spec.substr(0, mark + 4);
    *name = spec.substr(mark + 5);
    return true;
}

RegionPackageMount::~RegionPackageMount() {
    Close();
}

void RegionPackageMount::Close() {
    g_PackMan.ClosePackage(package_);
    package_ = nullptr;
}

PackageEntryError RegionPackageMount::Open(const char* packPath) {
    Close();
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(packPath, ignored)) return PackageEntryError::NoPackage;
    std::snprintf(folder_, sizeof folder_, "region-package-%d\\", NextFolder());
    if (!g_PackMan.OpenFilePackage(packPath, folder_, 0) &&
        !g_PackMan.OpenFilePackage(packPath, folder_, VPACK_SCRAMBLED))
        return PackageEntryError::CannotOpen;
    // OpenFilePackage makes the editable kind; the last one registered is ours.
    package_ = static_cast<VFilePackage*>(g_PackMan.GetPackage(g_PackMan.GetPackageCount() - 1));
    return PackageEntryError::None;
}

PackageEntryError RegionPackageMount::EntryPath(const char* name,
                                                char (&path)[MAX_PATH_LEN]) const {
    if (!name[0] || std::snprintf(path, sizeof path, "%s%s", folder_, name) >= int(sizeof path))
        return PackageEntryError::BadName;
    if (!package_ || !package_->IsFileExist(path)) return PackageEntryError::NoEntry;
    return PackageEntryError::None;
}

std::vector<std::string> RegionPackageMount::RegionEntries() const {
    std::vector<std::string> names;
    if (!package_) return names;
    for (int32_t i = 0; i < package_->GetEntryCount(); ++i) {
        VFilePackage::FILEENTRY entryCopy;
        const VFilePackage::FILEENTRY* entry =
            package_->GetEntry(i, &entryCopy) ? &entryCopy : nullptr;
        if (entry && EndsWithClt(entry->name)) names.emplace_back(entry->name);
    }
    return names;
}

PackageReplaceResult ReplacePackageEntry(const char* packPath, const char* name, const void* data,
                                         uint32_t length) {
    // A package another program is changing fails to open like a broken one; the lock, asked
    // first, tells the two apart.
    {
        char fullPath[MAX_PATH_LEN];
        VMakeFullPath(fullPath, packPath);
        VPackLock probe;
        const VPackLockResult lock = probe.Acquire(fullPath);
        if (lock == VPackLockResult::Busy) return PackageReplaceResult::Busy;
        if (lock == VPackLockResult::Failed) return PackageReplaceResult::Failed;
    }
    VFilePackage package;
    if (!package.Open(packPath, kEditFolder, PACK_OPEN_EXISTING, false) &&
        !package.Open(packPath, kEditFolder, PACK_OPEN_EXISTING, true))
        return PackageReplaceResult::Failed;
    char path[MAX_PATH_LEN];
    const bool named =
        std::snprintf(path, sizeof path, "%s%s", kEditFolder, name) < int(sizeof path);
    const bool replaced =
        named && !package.IsReadOnly() && package.ReplaceFile(path, data, length, true);
    // Close writes the table when the entry was replaced and leaves the file alone otherwise.
    const bool closed = package.Close();
    return replaced && closed ? PackageReplaceResult::Replaced : PackageReplaceResult::Failed;
}
