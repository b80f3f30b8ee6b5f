// File module: the base directory, the module's error log g_pErrLog (created by
// VFileModuleInit, destroyed by VFileModuleFinalize) and the path functions of file access.
// Paths are narrow text in the code page; '\' and '/' both separate, names keep the form they
// are given in. Every path buffer is MAX_PATH_LEN bytes and is never overrun: a result that
// would not fit is refused (the empty text). The base directory never ends with a separator
// (except the root "/"). The module state is unlocked: set it on one thread at start-up.
#pragma once

#include <cstdint>

class VString;
class VFilePackBase;

constexpr int MAX_PATH_LEN = 260; // bytes of every path buffer, terminator included

// Sets the base directory (cut to 259 characters, one trailing separator removed) and opens
// the error log "VF.log" unless it is open already. False only when the log object cannot be
// allocated.
bool VFileModuleInit(const char* baseDirectory);
bool VFileModuleFinalize();  // closes the error log, empties the base directory; true
bool VUseCurrentDirAsBase(); // closes the error log, base = current directory; true
const char* VBaseDir();      // the base directory, taken from the current one while empty

// Joins path to base unless path is absolute (X:\..., \\server..., /...). A leading ".\" is
// skipped; "\x" of 2 or 3 characters gives the empty text. Empty result when it does not fit.
void VJoinPath(char* out, const char* base, const char* path);
void VJoinPath(VString& out, const char* base, const char* path);
void VMakeFullPath(char* out, const char* path); // VJoinPath with the base directory
void VMakeFullPath(VString& out, const char* path);
// VJoinPath with base directory, '\' and folder (the folder alone while the base is empty).
void VMakeFullPathIn(char* out, const char* folder, const char* path);
void VMakeFullPathIn(VString& out, const char* folder, const char* path);

// Removes base (ASCII letters without case, '\' equal to '/') and one separator after it
// from the front of path; otherwise out is path. An empty base takes only a leading '\': a
// leading '/' makes the path absolute and it stays so. out holds MAX_PATH_LEN bytes.
void VStripBase(const char* path, const char* base, char* out);
void VStripBase(const char* path, const char* base, VString& out);
void VMakeRelativePath(const char* path, char* out); // VStripBase with the base directory
void VMakeRelativePath(const char* path, VString& out);
// VStripBase with base directory, '\' and folder (the folder alone while the base is empty).
void VMakeRelativePathIn(const char* path, const char* folder, char* out);
void VMakeRelativePathIn(const char* path, const char* folder, VString& out);

// The part after the last separator, cut to size - 1 characters. False for a null argument
// or a path ending with a separator (out empty); true otherwise (an empty path gives "").
bool VExtractFileName(const char* path, char* out, uint16_t size);
bool VExtractFileName(const char* path, VString& out); // assigns only on success
// The part before the last separator ("" without one). False only for a null argument.
bool VExtractFolder(const char* path, char* out, uint16_t size);
bool VExtractFolder(const char* path, VString& out); // assigns only on success
// Whether name ends with ext (ASCII letters without case); a negative length is measured.
// True also when either text runs out first ("" has every extension).
bool VHasExtension(const char* name, const char* ext, int extLen = -1, int nameLen = -1);
// Replaces the last '.' and what follows it by ext (appends ext when there is no dot). False,
// path unchanged, when the result would be maxLen characters or more.
bool VReplaceExtension(char* path, int maxLen, const char* ext);
bool VReplaceExtension(VString& path, const char* ext); // true

// Whether a package serving the base-relative name holds it, or else the full path exists on
// the disk (a directory counts).
bool VFileExists(const char* path);

// The package side of file access: the package manager installs its lookup once it exists.
// Until then (and after VSetPackageFinder(nullptr)) no package serves any name and every file
// comes from the disk. A finder returns the package whose folder serves a base-relative name,
// the localization package first when includeLocalization and it holds the name; else null.
using VPackageFinder = VFilePackBase* (*)(const char* relativeName, bool includeLocalization);
void VSetPackageFinder(VPackageFinder finder);
VFilePackBase* VFindPackage(const char* relativeName, bool includeLocalization); // null: none
