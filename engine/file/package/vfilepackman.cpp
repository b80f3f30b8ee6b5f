// The package manager and its lookup for file access.
#include "include/vfilepackman.h"

#include <cstring>
#include <new>

#include "include/vfilemodule.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "include/vlog.h"
#include "include/vpackdirtree.h"
#include "include/vwchar.h"

// The constructor and destructor compare this with &g_PackMan, so this one object drives the
// installed finder and any other manager leaves it alone.
VFilePackMan g_PackMan;

namespace {

// VSetPackageFinder is given a plain function, so the member call on the global manager is wrapped
// here.
VFilePackBase* FindInGlobalManager(const char* relativeName, bool includeLocalization) {
    return g_PackMan.FindPackage(relativeName, includeLocalization);
}

// The three messages of one create or open operation.
struct OPENTEXTS {
    const char* localization;
    // Used at two points: OpenNew prints it when the object cannot be allocated, and Register when
    // the list cannot grow.
    const char* memory;
    // Passed to LogFormat as the format itself, so a text here needs exactly one %s, for the
    // package path.
    const char* open;
};

const OPENTEXTS kCreateTexts = {
    "VFilePackMan::CreateFilePackage(), Localization package has existed!",
    "VFilePackMan::CreateFilePackage(), Not enough memory!",
    "VFilePackMan::CreateFilePackage(), Can not open package [%s]"};
const OPENTEXTS kOpenTexts = {"VFilePackMan::OpenFilePackage(), Localization package has existed!",
                              "VFilePackMan::OpenFilePackage(), Not enough memory!",
                              "VFilePackMan::OpenFilePackage(), Can not open package [%s]"};
const OPENTEXTS kGameTexts = {
    "VFilePackMan::OpenFilePackageInGame(), Localization package has existed!",
    "VFilePackMan::OpenFilePackageInGame(), Not enough memory!",
    "VFilePackMan::OpenFilePackageInGame(), Can not open package [%s]"};

// The steps every create and open operation shares: refuse a second localization package,
// make the object and open it, with `folder` (folderGiven) or with the folder its Open derives
// from the path (none for a localization package). The opened package, or null (reported).
// Why a package's Open failed, as each kind keeps it.
VFileError OpenFailure(const VFilePackage& package) {
    return package.LastError();
}
// The two classes name their accessor differently; overloading lets OpenNew make the same call for
// either one.
VFileError OpenFailure(const VFilePackGame& package) {
    return package.OpenError();
}

// The returned object has no owner yet, so callers hand it straight to Register. On success *error
// stays cleared; on each failure it holds the reason.
template <class PACKAGE>
PACKAGE* OpenNew(const VFilePackBase* localization, const OPENTEXTS& texts, const char* packPath,
                 const char* folder, bool folderGiven, int mode, uint32_t flags,
                 VFileError* error) {
    *error = {};
    // Checked before the object is made, so a refused create never gets as far as an Open with
    // PACK_CREATE_NEW.
    if ((flags & VPACK_LOCALIZATION) && localization) {
        LogFormat(g_pErrLog, "%s", texts.localization);
        *error = {VFileFailure::Exists, 0};
        return nullptr;
    }
    PACKAGE* package = new (std::nothrow) PACKAGE();
    if (!package) {
        LogFormat(g_pErrLog, "%s", texts.memory);
        *error = {VFileFailure::OutOfMemory, 0};
        return nullptr;
    }
    const bool scrambled = (flags & VPACK_SCRAMBLED) != 0;
    bool opened;
    // A given folder wins over the localization flag; the empty folder is used for a localization
    // package only when the caller named none.
    if (folderGiven)
        opened = package->Open(packPath, folder, mode, scrambled);
    else if (flags & VPACK_LOCALIZATION)
        opened = package->Open(packPath, "", mode, scrambled);
    else
        opened = package->Open(packPath, mode, scrambled);
    // The reason is kept inside the package object, so it has to be copied out before the delete.
    if (!opened) {
        *error = OpenFailure(*package);
        delete package;
        LogFormat(g_pErrLog, texts.open, packPath ? packPath : "");
        return nullptr;
    }
    return package;
}

} // namespace

VFilePackMan::VFilePackMan() : localizationPackage_(nullptr), openError_() {
    if (this == &g_PackMan) VSetPackageFinder(&FindInGlobalManager);
}

VFilePackMan::~VFilePackMan() {
    // The finder goes first, so that no lookup through it can reach a package while
    // CloseAllPackages is deleting them.
    if (this == &g_PackMan) VSetPackageFinder(nullptr);
    CloseAllPackages();
}

// Takes ownership of what OpenNew returned. Null means OpenNew has already logged and filled
// openError_, so both are left as they are. The flags must be the ones OpenNew was given, since
// they choose the slot.
bool VFilePackMan::Register(VFilePackBase* package, uint32_t flags, const char* memoryMessage) {
    if (!package) return false;
    // Static initialisation order across files is not fixed, so the lookup is installed
    // again whenever a package is registered.
    if (this == &g_PackMan) VSetPackageFinder(&FindInGlobalManager);
    // Overwrites the pointer without looking, relying on OpenNew having refused a second
    // localization package. This package stays out of packages_, so GetPackage and the folder
    // search do not see it.
    if (flags & VPACK_LOCALIZATION) {
        localizationPackage_ = package;
        return true;
    }
    if (packages_.push_back(package)) return true;
    // The list could not grow: a package cannot stay open without an owner.
    package->Close();
    delete package;
    LogFormat(g_pErrLog, "%s", memoryMessage);
    // OpenNew succeeded and left openError_ cleared, so the reason has to be set here.
    openError_ = {VFileFailure::OutOfMemory, 0};
    return false;
}

bool VFilePackMan::CreateFilePackage(const char* packPath, const char* folder, uint32_t flags) {
    return Register(OpenNew<VFilePackage>(localizationPackage_, kCreateTexts, packPath, folder,
                                          true, PACK_CREATE_NEW, flags, &openError_),
                    flags, kCreateTexts.memory);
}

// With folderGiven false the null folder is not used.
bool VFilePackMan::OpenFilePackage(const char* packPath, uint32_t flags) {
    return Register(OpenNew<VFilePackage>(localizationPackage_, kOpenTexts, packPath, nullptr,
                                          false, PACK_OPEN_EXISTING, flags, &openError_),
                    flags, kOpenTexts.memory);
}

bool VFilePackMan::OpenFilePackage(const char* packPath, const char* folder, uint32_t flags) {
    return Register(OpenNew<VFilePackage>(localizationPackage_, kOpenTexts, packPath, folder, true,
                                          PACK_OPEN_EXISTING, flags, &openError_),
                    flags, kOpenTexts.memory);
}

bool VFilePackMan::OpenFilePackageInGame(const char* packPath, uint32_t flags) {
    return Register(OpenNew<VFilePackGame>(localizationPackage_, kGameTexts, packPath, nullptr,
                                           false, PACK_OPEN_EXISTING, flags, &openError_),
                    flags, kGameTexts.memory);
}

bool VFilePackMan::OpenFilePackageInGame(const char* packPath, const char* folder, uint32_t flags) {
    return Register(OpenNew<VFilePackGame>(localizationPackage_, kGameTexts, packPath, folder, true,
                                           PACK_OPEN_EXISTING, flags, &openError_),
                    flags, kGameTexts.memory);
}

// The pointer is only compared until it is found among the held packages, so one that is not held
// is left untouched, and the result is still true.
bool VFilePackMan::ClosePackage(VFilePackBase* package) {
    if (!package) return true;
    if (package == localizationPackage_) {
        localizationPackage_->Close();
        delete localizationPackage_;
        localizationPackage_ = nullptr;
        return true;
    }
    for (auto it = packages_.begin(); it != packages_.end(); ++it) {
        if (*it == package) {
            // Taken out of the list before it is deleted, so the list does not hold a dead
            // pointer; the break then keeps the erased iterator from being used again.
            packages_.erase(it);
            package->Close();
            delete package;
            break;
        }
    }
    return true;
}

bool VFilePackMan::CloseAllPackages() {
    if (localizationPackage_) {
        localizationPackage_->Close();
        delete localizationPackage_;
        localizationPackage_ = nullptr;
    }
    for (VFilePackBase* package : packages_) {
        package->Close();
        delete package;
    }
    // The loop leaves deleted pointers behind, so the list is emptied at once; the manager can
    // then take new packages.
    packages_.clear();
    return true;
}

// The localization package is asked whether it has the file, but the others are matched by folder
// alone, so a returned package need not contain the path. The first registered match wins: with
// "a\" before "a\b\", the path "a\b\c.txt" gives "a\".
VFilePackBase* VFilePackMan::FindPackage(const char* path, bool includeLocalization) const {
    if (!path) return nullptr;
    if (includeLocalization && localizationPackage_ && localizationPackage_->IsFileExist(path))
        return localizationPackage_;
    char prepared[MAX_PATH_LEN];
    VStrCopyCut(prepared, sizeof(prepared), path);
    // Brings the path to lower case with single backslashes, so "GFX//x.dds" becomes "gfx\x.dds"
    // and matches a folder "gfx\". The caller's text is not changed.
    VPackLowerName(prepared);
    NormalizeFileName(prepared);
    for (VFilePackBase* package : packages_) {
        // Compares only as many characters as the folder has, so an empty folder matches every
        // path.
        const char* folder = package->GetFolder();
        if (std::strncmp(prepared, folder, std::strlen(folder)) == 0) return package;
    }
    return nullptr;
}

VFilePackBase* VFilePackMan::GetPackage(int32_t index) const {
    // The sign is tested first, because a negative index would turn into a large number in the
    // unsigned comparison.
    return index >= 0 && uint32_t(index) < packages_.size() ? packages_[index] : nullptr;
}
