// Package directory tree: directories hold their children sorted by name (ASCII letters
// without regard to case, no two alike), files hold the index of their entry in the
// package's entry list. Node names are lower case; every node owns its name and a directory
// owns its children. Also the canonical form of a name inside a package. Not locked: the
// owning package uses its tree from one thread (lookups may run on several while it does
// not change).
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/vector"

// Canonical form of a path inside a package, in place: '/' becomes '\', runs of '\' become
// one, leading ".\" go (a last one only when more follows or the text had more than 2
// characters), trailing blanks go. Letter case is kept. Always returns true.
bool NormalizeFileName(char* text);

// The length of text when NormalizeFileName would leave it as it is (no '/', no two '\' in a
// row, no "." and separator at the start, no blank at the end), else VPACK_NOT_NORMAL. Reads
// the text only.
constexpr size_t VPACK_NOT_NORMAL = SIZE_MAX;
size_t VPackNormalLength(const char* text);

// Lower-cases 'A'..'Z' in place and nothing else, as folders, tree nodes and the package
// manager's path matching fold names: bytes of 0x80 and above stay, while a trail byte in
// 'A'..'Z' folds like any other, so every side of a comparison folds the same way.
void VPackLowerName(char* text);

// The folder a package serves, as both kinds keep it, into out (MAX_PATH_LEN bytes): folder
// (null: empty) cut to 259 characters, lower-cased, normalized and ending in '\' unless
// empty; a 259-character folder has its last character replaced by the '\'.
void VPackFolderName(char* out, const char* folder);

// The path and folder of a package opened without a folder: packPath (null: empty) cut to
// 259 characters into path, and the folder it serves, up to its last dot, which becomes '\'
// (data\models.pck serves data\models\; the first character does not count, so ".pck" has no
// extension). Both buffers hold MAX_PATH_LEN bytes. False, with "<cls>::Open(), ..." in the
// error log, for an empty path or one without an extension.
bool VPackFolderOfPath(const char* cls, const char* packPath, char* path, char* folder);

// Removes `folder` (lower case, normalized) from the front of `text` with the rule of
// VStripBase: 'A'..'Z' equal their lower-case forms, one '\' after the match goes too.
void VPackStripFolder(char* text, const char* folder);

class VPackDirTree {
public:
    class entry {
    public:
        virtual ~entry();
        virtual bool IsContainer() const = 0;
        virtual int32_t GetIndex() const = 0;
        virtual entry* SearchItem(const char* name) const = 0;
        const char* GetName() const { return name_; }

    protected:
        entry() : name_(nullptr) {}
        bool SetName(const char* name); // copies the name; false when memory is short
        char* name_;                    // null for the root
    };

    class file : public entry {
    public:
        // A node for `name` carrying `index`; null when memory is short.
        static file* Create(const char* name, int32_t index);
        bool IsContainer() const override { return false; }
        int32_t GetIndex() const override { return index_; }
        entry* SearchItem(const char*) const override { return nullptr; }
        void SetIndex(int32_t index) { index_ = index; }

    private:
        explicit file(int32_t index) : index_(index) {}
        int32_t index_;
    };

    class directory : public entry {
    public:
        directory() = default; // the root: no name
        ~directory() override;
        // A named directory node; null when memory is short.
        static directory* Create(const char* name);
        bool IsContainer() const override { return true; }
        int32_t GetIndex() const override { return -1; }
        entry* SearchItem(const char* name) const override;

        // Position of the child `name` or -1; on a miss *pos gets the last position probed.
        int32_t SearchEntry(const char* name, int32_t* pos = nullptr) const;
        // 0 when inserted in order, -1 when a child of that name exists (node not taken) or
        // the list cannot grow.
        int32_t AppendEntry(entry* node);
        int32_t RemoveEntry(const char* name); // 0, or -1 when there is no such child
        entry* GetItem(int32_t pos) const;     // null out of range
        int32_t GetCount() const;
        void Clear(); // deletes every child

    private:
        VVector<entry*> children_;
    };

    VPackDirTree() = default;
    VPackDirTree(const VPackDirTree&) = delete;
    VPackDirTree& operator=(const VPackDirTree&) = delete;

    // Inserts `path` as a file with `index`: an existing file node takes the new index.
    // False when the last component is a directory (no message), when an inner component is
    // a file (writes "VFilePackage::InsertFileToDir(), Directory conflict:%s") or when memory
    // is short (then *noMemory is set when given; no partly built node stays). A path without
    // components inserts nothing and gives true.
    bool InsertFileToDir(const char* path, int32_t index, bool* noMemory = nullptr);
    // Removes the file node `path`; false when it is missing or names a directory.
    bool RemoveFileFromDir(const char* path);
    // Entry index of the file `path` (prepared), or -1.
    int32_t FindFileIndex(const char* path) const;
    // The directory `path` names (the root for an empty path), or null.
    directory* FindDirectory(const char* path);
    const directory& Root() const { return root_; }
    void Clear() { root_.Clear(); }

private:
    directory root_;
};
