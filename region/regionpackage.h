// Region files inside packages: "PACKAGE.pck:NAME" names the entry NAME of a package. A
// RegionPackageMount registers a package with the package manager while it lives, serving a
// folder of its own, so that Region::Load reads an entry through the file image as it reads any
// file; ReplacePackageEntry gives an entry new bytes under the package's editing lock. Paths and
// names are in the engine's code page, but for SplitPackagePath's, which are the file system's
// (UTF-8). One thread (the package manager's rule).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "include/vfilemodule.h"

class VFilePackage;

// Splits `spec` at its last ".pck:" (any letter case) into the package's path and the entry's
// name. False when there is none, or, with `plainFileWins`, when a file of that very name
// exists (it is read as a plain file; outputs never create one).
bool SplitPackagePath(const std::string& spec, std::string* package, std::string* name,
                      bool plainFileWins = true);

// Why a package or its entry could not be had.
enum class PackageEntryError {
    None,
    NoPackage,  // no such file
    CannotOpen, // not a package, or one another program is changing
    BadName,    // the entry's name is empty or too long for a path
    NoEntry,    // the package has no entry of that name
};

class RegionPackageMount {
public:
    RegionPackageMount() = default;
    ~RegionPackageMount(); // unregisters the package
    RegionPackageMount(const RegionPackageMount&) = delete;
    RegionPackageMount& operator=(const RegionPackageMount&) = delete;

    // Registers the package at `packPath` (plain, else scrambled); the one mounted before goes.
    PackageEntryError Open(const char* packPath);
    // The path Load reads the entry `name` by.
    PackageEntryError EntryPath(const char* name, char (&path)[MAX_PATH_LEN]) const;
    // The names of the entries ending in ".clt" (any letter case), in the package's order.
    std::vector<std::string> RegionEntries() const;

private:
    void Close();

    VFilePackage* package_ = nullptr; // registered with g_PackMan, which owns it
    char folder_[32] = {};
};

enum class PackageReplaceResult {
    Replaced,
    Busy,   // another program is changing the package; it is unchanged
    Failed, // the package does not open for editing, lacks the entry, or a write failed
};

// Replaces the data of the entry `name` of the package at `packPath` with `length` bytes and
// closes the package, which writes its table (and size header) as every edit does.
PackageReplaceResult ReplacePackageEntry(const char* packPath, const char* name, const void* data,
                                         uint32_t length);
