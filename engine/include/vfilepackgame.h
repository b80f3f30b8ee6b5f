// The read-only game package: reads the format like VFilePackage but keeps a small record per
// entry, names in shared blocks, and finds files by id (case-folded CRC of the prepared name).
// Invariant while open: an indexed entry is its id's idTable_ value or is in collisions_; of
// names differing only in letter case the first is indexed. The package owns its entries, name
// blocks and storage. After Open, lookups need no lock; ReadFile, ReadCompressedFile and
// OpenSharedFile may run on several threads (readLock_); Open and Close while no reader runs.
#pragma once

#include <cstdint>

#include "include/varray.h"
#include "include/vcslock.h"
#include "include/vfilefailure.h"
#include "include/vfilemodule.h"
#include "include/vfilepackbase.h"
#include "include/vhashtable.h"
#include "include/vpackformat.h"

class VPackStorage;

class VFilePackGame : public VFilePackBase {
public:
    struct FILEENTRY {
        const char* name;          // normalized, in one of the name blocks
        uint32_t offset;           // position of the stored bytes in the stream
        uint32_t length;           // size of the file's data
        uint32_t compressedLength; // stored bytes; < length means one zlib stream
    };

    // A block of names stored back to back, each with its terminator. Blocks never move.
    struct NAMEBUFFER {
        char* buffer;      // VMemAlloc
        uint32_t capacity; // bytes
        uint32_t used;     // bytes taken
    };

    VFilePackGame();
    ~VFilePackGame() override; // the owner calls Close first

    // Opens `packPath` (joined to the base directory) for reading; mode must be
    // PACK_OPEN_EXISTING, `scrambled` must match the package's flag. Names given later lose
    // the leading `folder` (lower-cased, normalized). False, with the reason in the error
    // log, for an unknown mode, a file that cannot be opened, a package that is not sound
    // (see VPackReadLayout, VPackReadEntries) or lack of memory; the package is then closed.
    // A folder, FIFO, device or socket is refused at once. OpenError tells why.
    bool Open(const char* packPath, const char* folder, int mode, bool scrambled);
    // As above with the folder derived from the path (models.pck serves models\) and no
    // folder removal. False also for an empty path or one without extension.
    bool Open(const char* packPath, int mode, bool scrambled);
    // Releases everything and closes the file; nothing is written. Always true.
    bool Close() override;
    // Why the last Open failed (None after one that succeeded), with the system's errno
    // where there was one.
    VFileError OpenError() const { return openError_; }

    const char* GetFolder() const override { return folder_; }
    bool IsFileExist(const char* name) const override;
    // The package's own entry of `name` (prepared: normalized, folder removed when the
    // package strips it), or null when it is not in the package or the package is closed.
    // The empty name has file id 0 and is reported.
    const FILEENTRY* GetFileEntry(const char* name) const;

    // Read a file's data into `buffer` (capacity *length, which receives the bytes
    // delivered). False when the name is missing, the buffer is below the file's length, the
    // stored bytes cannot all be read or do not inflate to exactly the file's length (they
    // are then saved to "logs\bad.dat"); the reason of this call's failure goes to *error
    // when asked (several threads may read at once).
    bool ReadFile(const FILEENTRY* entry, void* buffer, uint32_t* length,
                  VFileError* error = nullptr);
    bool ReadFile(const char* name, void* buffer, uint32_t* length);
    // Read a file's stored bytes, unscrambled but not inflated. False when the buffer is
    // below compressedLength or the stored bytes cannot all be read.
    bool ReadCompressedFile(const FILEENTRY* entry, void* buffer, uint32_t* length);

    SHAREDFILE* OpenSharedFile(const char* name, uint8_t** data, uint32_t* length,
                               bool tempMem) override;
    void CloseSharedFile(SHAREDFILE* file) override;

    // Inspection, for tools.
    bool IsOpen() const { return storage_ != nullptr; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsScrambled() const { return (header_.flags & PACK_FLAG_SCRAMBLED) != 0; }
    bool HasSizeHeader() const { return hasSizeHeader_; }
    const SIZEHEADER& GetSizeHeader() const { return sizeHeader_; }
    const PACKHEADER& GetHeader() const { return header_; }
    const VPackStorage* GetStorage() const { return storage_; }
    const char* GetPackPath() const { return packPath_; }
    int32_t GetEntryCount() const { return entryCount_; }
    const FILEENTRY* GetEntry(int32_t index) const; // null out of range
    int32_t GetCollisionCount() const { return collisions_.GetSize(); }
    // Entries not indexed because an earlier one has the same name but for letter case.
    int32_t GetShadowedCount() const { return shadowed_; }

private:
    static bool VisitEntry(void* context, int32_t index, const PACKFILEENTRY& entry,
                           const uint8_t* stored, uint32_t storedLength);
    // Copies `name` into the last name block (a new one when it is full) and returns the
    // copy, or null when no block can be had. `index` is the entry's position.
    const char* StoreName(const char* name, int32_t index);
    // Indexes every entry by file id; false when memory ran out.
    bool BuildIdTable();
    void PrepareFileName(char* text) const; // normalize, then strip the folder if asked
    // The indexed entry with file id `id` whose name equals the prepared `key` but for
    // letter case; null when there is none.
    const FILEENTRY* FindEntry(uint32_t id, const char* key) const;
    void FreeAll();

    bool readOnly_;
    bool stripFolder_;
    PACKHEADER header_;  // entryOffset unmasked
    FILEENTRY* entries_; // entryCount_ records in table order (VMemAlloc)
    int32_t entryCount_;
    VHashTable idTable_;                                // file id -> FILEENTRY*
    VPtrArray<FILEENTRY*> collisions_;                  // ids already taken by another name
    VArray<NAMEBUFFER, const NAMEBUFFER&> nameBuffers_; // in the order they were made
    mutable VCriticalSection readLock_;
    VPackStorage* storage_;
    char packPath_[MAX_PATH_LEN];
    char folder_[MAX_PATH_LEN];
    bool hasSizeHeader_;
    SIZEHEADER sizeHeader_;
    int32_t shadowed_;
    VFileError openError_;
};
