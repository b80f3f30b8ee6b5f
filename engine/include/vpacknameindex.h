// The names of a package's entries, for lookups by path: every file and the folders above it,
// compared by component without regard to case in 'A'..'Z' ('/' and '\' both separate,
// empty components do not count, a path is cut to 259 characters). A file and a folder never
// share a name. One open-addressed table of 8-byte cells that keeps no text of its own: it
// reads an entry's name through the owner's NameOf, which must give the same text while the
// entry is indexed. Allocates nothing until the first Insert or Reserve. Not locked: lookups
// may run on several threads while nothing is inserted or removed.
#pragma once

#include <cstdint>

class VPackNameIndex {
public:
    // The name of the entry at `index`.
    typedef const char* (*NameOf)(const void* context, int32_t index);

    VPackNameIndex(NameOf nameOf, const void* context) : nameOf_(nameOf), context_(context) {}
    ~VPackNameIndex();
    VPackNameIndex(const VPackNameIndex&) = delete;
    VPackNameIndex& operator=(const VPackNameIndex&) = delete;

    // Room for `names` more files and folders without growing; false when memory is short.
    bool Reserve(uint32_t names);
    // Indexes the entry at `index` under its name, with the folders above it: a file of that
    // name takes the new index. False when the name is a folder (no message), when a folder
    // above it is a file (writes "VFilePackage::InsertFileToDir(), Directory conflict:%s" with
    // the name) or when memory is short (then *noMemory is set when given, and nothing
    // changed). A name without components indexes nothing and gives true.
    bool Insert(int32_t index, bool* noMemory = nullptr);
    // Takes the file `path` out; false when it is missing or names a folder. Folders stay,
    // even empty ones.
    bool Remove(const char* path);
    // The entry index of the file `path`, or -1 (also for a folder or a path without
    // components).
    int32_t Find(const char* path) const;
    void Clear(); // empty, its table released

private:
    struct CELL {
        uint32_t ref;  // entry index + 1; kEmpty or kRemoved
        uint32_t meta; // the hash's low 22 bits, the folder flag and the key's length
    };
    // The key of a path: its components, lower case, joined by '\'; its length. `key` holds
    // MAX_PATH_LEN + 16 bytes; 16 zeros follow the key there.
    static uint32_t Key(const char* path, char* key);
    // Whether the key of `name` is key[0, length) or goes on after it with a separator; `key`
    // is in a buffer of Key.
    static bool NameHasKey(const char* name, const char* key, uint32_t length);
    // Of key[0, length), which Key's buffer holds with 8 bytes to spare.
    static uint32_t Hash(const char* key, uint32_t length);
    static uint32_t Meta(uint32_t hash, bool folder, uint32_t length);
    // The cell where the probe for `hash` starts.
    uint32_t Home(uint32_t hash) const { return uint32_t((uint64_t{hash} * capacity_) >> 32); }
    // The cell holding key[0, length) (folder or file), or null.
    CELL* Lookup(const char* key, uint32_t length, uint32_t hash) const;
    // Puts a new cell for the key; there is room (Reserve).
    void Put(uint32_t ref, uint32_t meta, uint32_t hash);
    bool Grow(uint32_t capacity);

    NameOf nameOf_;
    const void* context_;
    CELL* cells_ = nullptr;
    uint32_t capacity_ = 0; // 0 before the first use
    uint32_t used_ = 0;     // cells not empty, removed ones too
};
