// The editable package: opens or creates a package file, finds files through an index of
// their names and folders, reads, appends, replaces and removes them; Close rewrites the entry
// table and trailer. Each entry is one small slot, its name and stored form in two pools, so
// that a package of a million entries holds well under 200 bytes each; indices never move
// before Close, and a removed entry keeps its slot. The package owns its entries, the
// cache-name records and the storage. Every operation that fails keeps its reason (LastError)
// until the next failure or Open. ReadFile, ReadCompressedFile and OpenSharedFile may run on
// several threads at once (readLock_); the rest on one, readers idle.
#pragma once

#include <cstdint>

#include "include/vcslock.h"
#include "include/vfilefailure.h"
#include "include/vfilemodule.h"
#include "include/vfilepackbase.h"
#include "include/vhashtable.h"
#include "include/vpackcompress.h"
#include "include/vpackdirtree.h"
#include "include/vpackformat.h"
#include "include/vpacknameindex.h"
#include "include/vstring.h"

class VPackStorage;

class VFilePackage : public VFilePackBase {
public:
    typedef PACKFILEENTRY FILEENTRY; // 276 bytes, as stored

    // One name of the cache file-name list.
    struct CACHENAME {
        VString name;
        uint32_t key; // case-folded string CRC of the name
    };

    VFilePackage();
    ~VFilePackage() override; // the owner calls Close first

    // Opens `packPath` (joined to the base directory) with mode PACK_OPEN_EXISTING (for
    // editing, else read only when the file may not be written), PACK_OPEN_READ_ONLY, or
    // creates it with PACK_CREATE_NEW; names given later lose the leading `folder`.
    // `scrambled` must match the package's flag. Created or opened for editing, the package
    // holds the editing lock on its files until Close (VPackStorage::OpenLocked); reading
    // takes no lock and changes no file. False, with the reason in the error log, for an
    // empty path, a file that cannot be opened or created, one that another program is
    // changing ("... is being changed by another program!"), an unknown mode, or a package
    // that is not sound (see VPackReadLayout, VPackReadEntries); the package is then closed.
    // LastError tells why: NotFound, NotRegularFile (a folder, FIFO, device or socket is
    // refused at once), NoPermission, Locked, Damaged, OutOfMemory, NameTooLong, BadName (an
    // empty path or an unknown mode), or the system's reason of a failed read.
    bool Open(const char* packPath, const char* folder, int mode, bool scrambled);
    // As above with the folder derived from the path (data\models.pck serves data\models\)
    // and no folder removal; false also for a path without extension.
    bool Open(const char* packPath, int mode, bool scrambled);
    // Writes the package when created or changed and closes it. False when the 1 MiB table
    // buffer cannot be had (the package then stays open) or when a write failed (the package
    // is closed all the same; the file may be incomplete).
    bool Close() override;

    // Why the last operation that failed did, with the system's errno where there was one
    // (None after an Open that succeeded and nothing failed since). Any thread.
    VFileError LastError() const;

    const char* GetFolder() const override { return folder_; }
    bool IsFileExist(const char* name) const override;
    // Copies the entry of `name` to *out (and its index to *index when asked). False when the
    // name is not in the package. An entry that fails CheckFileEntryValid reads as empty.
    bool GetFileEntry(const char* name, FILEENTRY* out, int32_t* index = nullptr) const;

    // Read a file's data into `buffer` (capacity *length, which receives the bytes
    // delivered). False when the name is missing, the buffer is too small, the read comes up
    // short or the data do not inflate (their stored bytes then go to "logs\bad.dat"). The
    // reason is also this call's *error when asked, which LastError may no longer be while
    // other threads read.
    bool ReadFile(const char* name, void* buffer, uint32_t* length);
    bool ReadFile(const FILEENTRY& entry, void* buffer, uint32_t* length,
                  VFileError* error = nullptr);
    // Read a file's stored bytes, unscrambled but not inflated. False when the name is
    // missing, the buffer is below compressedLength or the read comes up short.
    bool ReadCompressedFile(const char* name, void* buffer, uint32_t* length);
    bool ReadCompressedFile(const FILEENTRY& entry, void* buffer, uint32_t* length);

    SHAREDFILE* OpenSharedFile(const char* name, uint8_t** data, uint32_t* length,
                               bool tempMem) override;
    void CloseSharedFile(SHAREDFILE* file) override;

    // Adds every token of the text file `path` to the cache file-name list. False when the
    // file cannot be opened.
    bool ReadCacheFileNameList(const char* path);
    // The list's record for `name` (case-folded CRC), or null.
    const CACHENAME* IsCachedFileName(const char* name) const;
    // False (with a message) when compressedLength exceeds PACK_MAX_STORED.
    bool CheckFileEntryValid(const FILEENTRY& entry) const;

    // Adds the file `name` with `length` bytes of data, compressed when `compress` is set and
    // that saves a byte. False for a read-only package, an existing name, an invalid entry or
    // lack of memory; the package is then unchanged. The data are not changed.
    bool AppendFile(const char* name, const void* data, uint32_t length, bool compress);
    // Adds the file `name` from its stored form (a zlib stream when compressedLength <
    // length, else the data themselves). Failures as AppendFile.
    bool AppendFileCompressed(const char* name, const void* stored, uint32_t length,
                              uint32_t compressedLength);
    // Replaces the data of an existing file; its name and index stay, the new bytes go to
    // the end. False for a read-only package, a missing name, an invalid entry or lack of
    // memory; the package is then unchanged.
    bool ReplaceFile(const char* name, const void* data, uint32_t length, bool compress);
    bool ReplaceFileCompressed(const char* name, const void* stored, uint32_t length,
                               uint32_t compressedLength);
    // Removes a file from the entry list and the tree; its bytes stay in the file. False for
    // a read-only package or a missing name.
    bool RemoveFile(const char* name);

    // NormalizeFileName, then removal of the folder when `stripFolder`; in place.
    void PrepareFileName(char* text, bool stripFolder) const;

    // Inspection, for tools.
    bool IsOpen() const { return storage_ != nullptr; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsModified() const { return modified_; }
    bool IsScrambled() const { return (header_.flags & PACK_FLAG_SCRAMBLED) != 0; }
    bool HasSizeHeader() const { return hasSizeHeader_; }
    const SIZEHEADER& GetSizeHeader() const { return sizeHeader_; }
    const PACKHEADER& GetHeader() const { return header_; }
    uint32_t GetDataEnd() const { return dataEnd_; }
    int32_t GetEntryCount() const { return slotCount_; } // slots, removed ones too
    // Copies entry `index` to *out (the name's unused bytes zero); false for a removed slot
    // or an index outside 0..GetEntryCount()-1.
    bool GetEntry(int32_t index, FILEENTRY* out) const;
    const VPackStorage* GetStorage() const { return storage_; }
    const char* GetPackPath() const { return packPath_; }

private:
    // One entry: its fields as stored, its name (zero-terminated) in names_ and its stored
    // form in stored_.
    struct SLOT {
        uint32_t offset, length, compressedLength, reserved;
        uint32_t nameAt, storedAt;
        uint16_t nameLength;   // without the terminator
        uint16_t storedLength; // L, at most 276; 0 for a removed entry
    };

    // What the package was opened as; Close writes a created package always, an existing
    // one only when modified.
    enum class OpenMode { Closed, Existing, Created };

    // The two ways Open starts: a new empty package at `fullPath`, or the package there read
    // from disk. Each leaves the package closed when it fails.
    bool CreatePackage(const char* fullPath, bool scrambled);
    // `forEditing`: under the editing lock, or read only when the file may not be written.
    bool OpenExisting(const char* fullPath, bool forEditing, bool scrambled);
    static bool VisitEntry(void* context, int32_t index, const FILEENTRY& entry,
                           const uint8_t* stored, uint32_t storedLength);
    bool ReadPackage(bool scrambled);
    // Indexes every entry's name; false only when memory ran out (directory conflicts leave
    // their names out and still give true).
    bool BuildIndex();
    static const char* SlotName(const void* context, int32_t index);
    // Room for `count` more slots, `names` more name bytes and `stored` more stored bytes;
    // false when memory is short.
    bool ReserveSlots(uint32_t count, uint64_t names, uint64_t stored);
    // Appends a slot for `entry` (its name is cut to 259 characters) with its stored form, its
    // index GetEntryCount() - 1; false, nothing changed, when memory is short.
    bool AddSlot(const FILEENTRY& entry, const uint8_t* stored, uint32_t storedLength);
    void DropLastSlot(); // the slot AddSlot made last, with its pool bytes
    void FillEntry(const SLOT& slot, FILEENTRY* out) const;
    // The FILEENTRY that shared files of entry `index` point to, kept until Close; null when
    // memory is short. Under readLock_.
    const FILEENTRY* SharedEntry(int32_t index) const;
    // Before the first write over the bytes the last Close left (a package without a size
    // header, opened from disk), saves them in the rollback journal. False, reported as a
    // failure of `operation`, when that cannot be done; nothing was written then.
    bool BeginOverwrite(const char* operation);
    // At Close: removes the journal once the package is written (`written`) and durable;
    // otherwise puts the last Close's bytes back from it. False unless the journal went.
    bool EndJournal(bool written);
    // Writes entry table, trailer and size header through `buffer` (PACK_TABLE_BUFFER
    // bytes); false when a write failed.
    bool WritePackage(uint8_t* buffer);
    void FreeEntries();
    void FreeCacheNames();
    // Compresses `data` when that saves a byte into *buffer (VMemTempAlloc, freed by the
    // caller; null when not compressing) and gives the bytes to store; false when no buffer
    // could be had.
    static bool PrepareStored(const void* data, uint32_t length, bool compress, uint8_t** buffer,
                              const void** stored, uint32_t* storedLength);
    // Checks of the editing operations, each writing its own message (CanReplace under the
    // name of `operation`) and keeping its reason.
    bool CanAppend(const char* name) const;
    bool CanReplace(const char* operation, const char* name, int32_t* index) const;
    // Whether compressedLength more bytes keep every offset of the package within 32 bits.
    bool FitsInPackage(uint32_t compressedLength) const;
    bool AppendStored(const char* name, const void* stored, uint32_t length,
                      uint32_t compressedLength);
    bool ReplaceStored(int32_t index, const void* stored, uint32_t length,
                       uint32_t compressedLength);
    // Prepares the stored form of `data` and appends it as `name` (`replace` < 0) or replaces
    // the entry at `replace` with it.
    bool StoreData(const char* name, int32_t replace, const void* data, uint32_t length,
                   bool compress);
    // Writes the stored bytes at dataEnd (scrambling a copy when the package is) and moves
    // dataEnd past them. False, reported as a failure of `operation`, when no staging buffer
    // could be had (nothing written) or a write came up short (dataEnd stays).
    bool WriteStored(const char* operation, const void* stored, uint32_t compressedLength);
    // Keeps the reason of a failure, under readLock_ since readers fail on several threads.
    void SetError(const VFileError& error) const;
    void SetError(VFileFailure failure) const { SetError(VFileError{failure, 0}); }
    // A write that failed: the storage's reason, else WriteError.
    void SetWriteError() const;

    bool modified_;
    bool readOnly_;
    bool stripFolder_;
    PACKHEADER header_; // entryOffset as read (12 when created); the table goes to dataEnd_
    uint32_t dataEnd_;  // where the next stored bytes go
    OpenMode openMode_;
    SLOT* slots_;
    int32_t slotCount_;
    uint32_t slotCapacity_;
    char* names_; // the slots' names, each zero-terminated
    uint32_t namesUsed_, namesCapacity_;
    uint8_t* stored_; // the slots' stored forms, so that Close writes the table unchanged
    uint32_t storedUsed_, storedCapacity_;
    mutable VHashTable sharedEntries_; // index -> FILEENTRY of shared files; under readLock_
    VHashTable cacheNames_;
    mutable VCriticalSection readLock_;
    VPackStorage* storage_;
    char packPath_[MAX_PATH_LEN];
    char folder_[MAX_PATH_LEN];
    VPackNameIndex index_;
    bool hasSizeHeader_;
    SIZEHEADER sizeHeader_;
    bool journaled_; // this session saved the last Close's bytes in the rollback journal
    VPackDeflater entryDeflater_;  // for the stored forms, released with them (FreeEntries)
    mutable VFileError lastError_; // under readLock_
};
