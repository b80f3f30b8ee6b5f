// The common interface of both package kinds (VFilePackage, VFilePackGame) and the record of
// one file they hand out. The package manager owns the packages; a SHAREDFILE belongs to
// its caller until CloseSharedFile and must be given back before its package closes.
// OpenSharedFile may run on several threads at once; everything else on one.
#pragma once

#include <cstdint>

struct SHAREDFILE {
    uint32_t id;       // 0
    bool cached;       // false
    bool tempMem;      // data came from VMemTempAlloc rather than VMemAlloc
    int32_t refCount;  // 1; nothing changes it
    uint8_t* data;     // the file's data, owned by the record
    uint32_t length;   // bytes in data
    const void* entry; // the package's own FILEENTRY of the file
};

// Whether name holds "Textures" or "Tex_": texture look-ups probe for files that often do
// not exist, so misses of such names are not logged. False for null.
bool VIsTextureName(const char* name);

class VFilePackBase {
public:
    virtual ~VFilePackBase() = default;

    // Writes what has to be written and closes the package. Base: true.
    virtual bool Close() { return true; }
    // The folder prefix the package serves (lower case, normalized, ending in '\' unless
    // empty). Base: the empty text.
    virtual const char* GetFolder() const { return ""; }
    // True when the package holds the file `name`. Base: false.
    virtual bool IsFileExist(const char* /*name*/) const { return false; }
    // The whole data of file `name` in a new record, also handed out through *data and
    // *length; the buffer comes from VMemTempAlloc when `tempMem`, else VMemAlloc. Null when
    // the file is missing, unreadable or memory is short. Base: null.
    virtual SHAREDFILE* OpenSharedFile(const char* /*name*/, uint8_t** /*data*/,
                                       uint32_t* /*length*/, bool /*tempMem*/) {
        return nullptr;
    }
    // Releases a record from OpenSharedFile and its data. Base: nothing.
    virtual void CloseSharedFile(SHAREDFILE* /*file*/) {}

protected:
    // A new record around `data` (owned from then on), or null when memory is short (then
    // `data` is still the caller's).
    static SHAREDFILE* NewSharedFile(uint8_t* data, uint32_t length, bool tempMem,
                                     const void* entry);
    // Releases the record's data to the allocator it came from, then the record; null is
    // ignored.
    static void FreeSharedFile(SHAREDFILE* file);
    // The steps of OpenSharedFile after the look-up: a buffer of `length` bytes (one at
    // least, so that an empty file still owns one; VMemTempAlloc when tempMem, else
    // VMemAlloc) filled by read(context, buffer, &delivered), in a new record for `entry`.
    // Null when memory is short or the read fails, with "<cls>::OpenSharedFile, Not enough
    // memory!" or "<cls>::OpenSharedFile, Failed to read file data [name] !" logged.
    using FileReader = bool (*)(void* context, uint8_t* buffer, uint32_t* delivered);
    static SHAREDFILE* ReadSharedFile(const char* cls, const char* name, uint32_t length,
                                      bool tempMem, const void* entry, FileReader read,
                                      void* context);
};
