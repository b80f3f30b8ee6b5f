// The read-only game package. Reading the format (size header, trailer, entry records, stored
// bytes) is shared with the editable package through vpackformat.h; this file keeps the
// compact entries, the name blocks and the file-id index.
#include "include/vfilepackgame.h"

#include <cstring>
#include <new>

#include "include/vcrc.h"
#include "include/vcslock.h"
#include "include/vfilemodule.h"
#include "include/vlog.h"
#include "include/vmemory.h"
#include "include/vpackdirtree.h"
#include "include/vpackjournal.h"
#include "include/vpackstorage.h"
#include "include/vwchar.h"

namespace {

constexpr uint32_t kIdTableExpected = 2048; // 3079 buckets
constexpr int32_t kArrayStep = 16;
constexpr uint32_t kNameBytesPerEntry = 32;

// Names equal without regard to ASCII letter case. Callers mostly give the stored case, so
// the exact comparison runs first.
bool SameName(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 || VStrICmp(a, b) == 0;
}

} // namespace

VFilePackGame::VFilePackGame()
    : readOnly_(false), stripFolder_(false), header_(), entries_(nullptr), entryCount_(0),
      idTable_(kIdTableExpected), collisions_(0, kArrayStep), nameBuffers_(0, kArrayStep),
      storage_(nullptr), hasSizeHeader_(false), sizeHeader_(), shadowed_(0), openError_() {
    packPath_[0] = '\0';
    folder_[0] = '\0';
}

VFilePackGame::~VFilePackGame() = default;

bool VFilePackGame::Open(const char* packPath, int mode, bool scrambled) {
    char path[MAX_PATH_LEN];
    char folder[MAX_PATH_LEN];
    if (!VPackFolderOfPath("VFilePackGame", packPath, path, folder)) {
        openError_ = {VFileFailure::BadName, 0};
        return false;
    }
    if (!Open(path, folder, mode, scrambled)) return false;
    stripFolder_ = false;
    return true;
}

bool VFilePackGame::Open(const char* packPath, const char* folder, int mode, bool scrambled) {
    if (IsOpen()) Close();
    openError_ = {};
    char fullPath[MAX_PATH_LEN];
    VMakeFullPath(fullPath, packPath ? packPath : "");
    stripFolder_ = true;

    VPackFolderName(folder_, folder);

    if (mode != PACK_OPEN_EXISTING && mode != PACK_OPEN_READ_ONLY) {
        LogFormat(g_pErrLog, "VFilePackGame::Open(), Unknown open mode [%d]!", mode);
        openError_ = {VFileFailure::BadName, 0};
        return false;
    }

    VPackStorage* storage = new (std::nothrow) VPackStorage();
    if (!storage) {
        openError_ = {VFileFailure::OutOfMemory, 0};
        return false;
    }
    // The game package never writes, so it opens for reading only and creates nothing.
    if (!VPackOpenForReading(storage, fullPath, "VFilePackGame::Open()")) {
        openError_ = storage->LastError();
        delete storage;
        LogFormat(g_pErrLog, "VFilePackGame::Open(), Can not open file [%s]", fullPath);
        return false;
    }
    readOnly_ = true;
    storage_ = storage;
    VStrCopyCut(packPath_, sizeof(packPath_), packPath);

    PACKLAYOUT layout;
    if (!VPackReadLayout(storage_, "VFilePackGame", packPath_, scrambled, &layout, &openError_)) {
        FreeAll();
        return false;
    }
    hasSizeHeader_ = layout.hasSizeHeader;
    sizeHeader_ = layout.sizeHeader;
    header_ = layout.header;

    const int64_t bytes = int64_t(layout.count) * int64_t(sizeof(FILEENTRY));
    if (layout.count < 0 || bytes > int64_t(UINT32_MAX)) {
        LogFormat(g_pErrLog, "VFilePackGame::Open(), Not enough memory for entries [%s]",
                  packPath_);
        openError_ = {VFileFailure::OutOfMemory, 0};
        FreeAll();
        return false;
    }
    if (layout.count > 0) {
        entries_ = static_cast<FILEENTRY*>(VMemAlloc(uint32_t(bytes)));
        if (!entries_) {
            LogFormat(g_pErrLog, "VFilePackGame::Open(), Not enough memory for entries [%s]",
                      packPath_);
            openError_ = {VFileFailure::OutOfMemory, 0};
            FreeAll();
            return false;
        }
        std::memset(entries_, 0, size_t(bytes));
    }
    entryCount_ = layout.count;

    if (!VPackReadEntries(storage_, "VFilePackGame", layout, &VFilePackGame::VisitEntry, this,
                          &openError_)) {
        FreeAll();
        return false;
    }
    if (!BuildIdTable()) {
        openError_ = {VFileFailure::OutOfMemory, 0};
        FreeAll();
        return false;
    }
    return true;
}

bool VFilePackGame::VisitEntry(void* context, int32_t index, const PACKFILEENTRY& entry,
                               const uint8_t* /*stored*/, uint32_t /*storedLength*/) {
    VFilePackGame* self = static_cast<VFilePackGame*>(context);
    if (index < 0 || index >= self->entryCount_) return false;
    // The stored name may lack its terminator; it holds at most 259 characters.
    char name[PACK_NAME_SIZE];
    VStrCopyCut(name, sizeof(name), entry.name);
    const char* stored = self->StoreName(name, index);
    if (!stored) {
        LogFormat(g_pErrLog, "VFilePackGame::Open(), Not enough memory for entries [%s]",
                  self->packPath_);
        return false;
    }
    FILEENTRY& e = self->entries_[index];
    e.name = stored;
    e.offset = entry.offset;
    // An entry past PACK_MAX_STORED reads as an empty file, as in the editable package: its
    // lengths are backed by nothing in the file, and a shared file would allocate them.
    const bool valid = entry.compressedLength <= PACK_MAX_STORED;
    e.length = valid ? entry.length : 0;
    e.compressedLength = valid ? entry.compressedLength : 0;
    return true;
}

const char* VFilePackGame::StoreName(const char* name, int32_t index) {
    const uint32_t n = uint32_t(std::strlen(name)) + 1;
    const int32_t blocks = nameBuffers_.GetSize();
    if (blocks == 0 || nameBuffers_[blocks - 1].used + n > nameBuffers_[blocks - 1].capacity) {
        // Sized for 32 bytes per entry still to come, so one block usually holds them all.
        uint64_t capacity = uint64_t(entryCount_ - index) * kNameBytesPerEntry;
        if (capacity < n) capacity = uint64_t(n) * 10;
        if (capacity > UINT32_MAX) return nullptr;
        NAMEBUFFER block;
        block.buffer = static_cast<char*>(VMemAlloc(uint32_t(capacity)));
        block.capacity = uint32_t(capacity);
        block.used = 0;
        if (!block.buffer) return nullptr;
        if (nameBuffers_.Add(block) < 0) {
            VMemFree(block.buffer);
            return nullptr;
        }
    }
    NAMEBUFFER& last = nameBuffers_[nameBuffers_.GetSize() - 1];
    char* copy = last.buffer + last.used;
    std::memcpy(copy, name, n);
    last.used += n;
    return copy;
}

bool VFilePackGame::BuildIdTable() {
    idTable_.Clear();
    shadowed_ = 0;
    // Room for every entry up front, so the table grows once rather than step by step.
    if (uint32_t(entryCount_) > idTable_.GetBucketCount()) idTable_.Resize(uint32_t(entryCount_));
    for (int32_t i = 0; i < entryCount_; ++i) {
        FILEENTRY* entry = &entries_[i];
        const uint32_t id = VStrCRCNoCase(entry->name);
        if (idTable_.Insert(id, entry)) continue;
        const auto found = idTable_.Find(id);
        if (!found.second) { // the node could not be allocated
            LogFormat(g_pErrLog, "VFilePackGame::Open(), Not enough memory for entries [%s]",
                      packPath_);
            return false;
        }
        // A name equal but for letter case to one already indexed would never be found: the
        // earlier entry wins and the later one is left out, and indexing goes on.
        bool shadowed = SameName(static_cast<FILEENTRY*>(*found.first)->name, entry->name);
        for (int32_t c = 0; !shadowed && c < collisions_.GetSize(); ++c)
            shadowed = SameName(collisions_[c]->name, entry->name);
        if (shadowed) {
            ++shadowed_;
            continue;
        }
        if (collisions_.Add(entry) < 0) {
            LogFormat(g_pErrLog, "VFilePackGame::Open(), Not enough memory for entries [%s]",
                      packPath_);
            return false;
        }
    }
    return true;
}

void VFilePackGame::PrepareFileName(char* text) const {
    NormalizeFileName(text);
    // An empty folder only takes a leading backslash away.
    if (stripFolder_ && (folder_[0] || text[0] == '\\')) VPackStripFolder(text, folder_);
}

const VFilePackGame::FILEENTRY* VFilePackGame::FindEntry(uint32_t id, const char* key) const {
    const auto found = idTable_.Find(id);
    if (!found.second) return nullptr;
    const FILEENTRY* entry = static_cast<const FILEENTRY*>(*found.first);
    if (SameName(entry->name, key)) return entry;
    for (int32_t c = 0; c < collisions_.GetSize(); ++c)
        if (SameName(collisions_[c]->name, key)) return collisions_[c];
    return nullptr;
}

const VFilePackGame::FILEENTRY* VFilePackGame::GetFileEntry(const char* name) const {
    if (!IsOpen() || !name) return nullptr;
    const bool stripsFolder = stripFolder_ && (folder_[0] || name[0] == '\\');
    // Stored names are normalized, and normalizing one again changes nothing (nor does the
    // cut, at most 259 characters), so a name equal to a stored one but for letter case is
    // its own prepared form: it is looked up as it stands first. A name not found that
    // preparing would leave as it is (normal form, not cut) is absent.
    if (!stripsFolder) {
        const uint32_t id = VStrCRCNoCase(name);
        if (id != 0) {
            if (const FILEENTRY* entry = FindEntry(id, name)) return entry;
            if (VPackNormalLength(name) < size_t(MAX_PATH_LEN)) return nullptr;
        }
    }
    char prepared[MAX_PATH_LEN];
    const char* key = name;
    if (stripsFolder || VPackNormalLength(name) >= sizeof(prepared)) {
        VStrCopyCut(prepared, sizeof(prepared), name);
        PrepareFileName(prepared);
        key = prepared;
    }
    const uint32_t id = VStrCRCNoCase(key);
    if (id == 0) {
        LogFormat(g_pErrLog, "VFilePackGame::GetFileEntry, failed to generate file id for [%s%s] !",
                  folder_, key);
        return nullptr;
    }
    return FindEntry(id, key);
}

bool VFilePackGame::IsFileExist(const char* name) const {
    return GetFileEntry(name) != nullptr;
}

const VFilePackGame::FILEENTRY* VFilePackGame::GetEntry(int32_t index) const {
    return index >= 0 && index < entryCount_ ? &entries_[index] : nullptr;
}

bool VFilePackGame::ReadFile(const FILEENTRY* entry, void* buffer, uint32_t* length,
                             VFileError* error) {
    if (!IsOpen() || !entry || !length) return false;
    return VPackReadFileData(storage_, &readLock_, IsScrambled(), "VFilePackGame", entry->offset,
                             entry->length, entry->compressedLength, buffer, length, error);
}

bool VFilePackGame::ReadFile(const char* name, void* buffer, uint32_t* length) {
    const FILEENTRY* entry = GetFileEntry(name);
    if (!entry) {
        LogFormat(g_pErrLog, "VFilePackage::ReadFile(), Can not find file entry [%s]!",
                  name ? name : "");
        return false;
    }
    return ReadFile(entry, buffer, length);
}

bool VFilePackGame::ReadCompressedFile(const FILEENTRY* entry, void* buffer, uint32_t* length) {
    if (!IsOpen() || !entry || !length) return false;
    return VPackReadStoredData(storage_, &readLock_, IsScrambled(), "VFilePackGame", entry->offset,
                               entry->compressedLength, buffer, length);
}

SHAREDFILE* VFilePackGame::OpenSharedFile(const char* name, uint8_t** data, uint32_t* length,
                                          bool tempMem) {
    const FILEENTRY* entry = GetFileEntry(name);
    if (!entry) {
        if (!VIsTextureName(name))
            LogFormat(g_pErrLog,
                      "VFilePackGame::OpenSharedFile, Failed to find file [%s] in package !",
                      name ? name : "");
        return nullptr;
    }
    struct READ {
        VFilePackGame* package;
        const FILEENTRY* entry;
    } read{this, entry};
    SHAREDFILE* file = ReadSharedFile(
        "VFilePackGame", name, entry->length, tempMem, entry,
        [](void* context, uint8_t* buffer, uint32_t* delivered) {
            READ* r = static_cast<READ*>(context);
            return r->package->ReadFile(r->entry, buffer, delivered);
        },
        &read);
    if (!file) return nullptr;
    if (data) *data = file->data;
    if (length) *length = file->length;
    return file;
}

void VFilePackGame::CloseSharedFile(SHAREDFILE* file) {
    FreeSharedFile(file);
}

void VFilePackGame::FreeAll() {
    if (storage_) {
        storage_->Close();
        delete storage_;
        storage_ = nullptr;
    }
    VMemFree(entries_);
    entries_ = nullptr;
    entryCount_ = 0;
    idTable_.Clear();
    collisions_.RemoveAll(true);
    for (int32_t i = 0; i < nameBuffers_.GetSize(); ++i)
        VMemFree(nameBuffers_[i].buffer);
    nameBuffers_.RemoveAll(true);
    shadowed_ = 0;
}

bool VFilePackGame::Close() {
    FreeAll();
    return true;
}
