// The package manager: keeps the opened packages and tells file access which one serves a path
// (each the names under its folder; the localization package, kept apart, is asked first and
// serves any name it holds). It owns every package it registered, created with new, destroyed
// by ClosePackage, CloseAllPackages or its own end. Not locked: open and close on one thread;
// FindPackage may run on several while the list stays. g_PackMan is the process's manager; it
// installs its lookup for VFileExists and VFileImage (VSetPackageFinder).
#pragma once

#include <cstdint>

#include "include/vector"
#include "include/vfilefailure.h"

class VFilePackBase;

// Flags of the create and open operations.
constexpr uint32_t VPACK_SCRAMBLED = 0x1;    // the package's contents are scrambled
constexpr uint32_t VPACK_LOCALIZATION = 0x2; // register as the localization package

class VFilePackMan {
public:
    VFilePackMan();
    ~VFilePackMan(); // closes and destroys every package
    VFilePackMan(const VFilePackMan&) = delete;
    VFilePackMan& operator=(const VFilePackMan&) = delete;

    // Each creates or opens one package and registers it (as the localization package with
    // VPACK_LOCALIZATION). False, the manager unchanged, when a localization package is
    // registered already and VPACK_LOCALIZATION is asked for, when memory is short, or when
    // the package's Open fails (its own reason first, then "Can not open package [%s]").
    // A new editable package serving `folder`.
    bool CreateFilePackage(const char* packPath, const char* folder, uint32_t flags);
    // An existing editable package; its folder derived from the path (data\models.pck serves
    // data\models\), or none for a localization package.
    bool OpenFilePackage(const char* packPath, uint32_t flags);
    bool OpenFilePackage(const char* packPath, const char* folder, uint32_t flags);
    // The same for a read-only game package.
    bool OpenFilePackageInGame(const char* packPath, uint32_t flags);
    bool OpenFilePackageInGame(const char* packPath, const char* folder, uint32_t flags);
    // Why the last create or open operation failed (None after one that succeeded): the
    // package's own reason, Exists for a second localization package, OutOfMemory. A list
    // that cannot grow reports OutOfMemory too.
    VFileError LastOpenError() const { return openError_; }

    // Closes and destroys a registered package (null and unknown ones are ignored). True.
    bool ClosePackage(VFilePackBase* package);
    // Closes and destroys every package, the localization package first. True.
    bool CloseAllPackages();

    // The package that serves `path`: the localization package when includeLocalization is
    // set and it holds the file, else the first package whose folder begins the lower-cased,
    // normalized path; null when none does. The found package is not asked whether it holds
    // the file.
    VFilePackBase* FindPackage(const char* path, bool includeLocalization) const;

    int32_t GetPackageCount() const { return int32_t(packages_.size()); }
    VFilePackBase* GetPackage(int32_t index) const; // in opening order; null out of range
    VFilePackBase* GetLocalizationPackage() const { return localizationPackage_; }

private:
    // Registers a package whose Open succeeded. False for null (a failure already reported)
    // and, the package closed and destroyed and the memory message written, when the list
    // cannot grow.
    bool Register(VFilePackBase* package, uint32_t flags, const char* memoryMessage);

    VVector<VFilePackBase*> packages_;   // in the order they were opened; owned
    VFilePackBase* localizationPackage_; // owned; never also in packages
    VFileError openError_;
};

extern VFilePackMan g_PackMan;
