#include "include/vfilemodule.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "include/vfilepackbase.h"
#include "include/vlog.h"
#include "include/vstring.h"
#include "platform/vcodepage.h"
#include "platform/vfilesys.h"

namespace {

char baseDir[MAX_PATH_LEN] = "";
VPackageFinder packageFinder = nullptr;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Bytes of the character at p: 2 for a lead byte of the active code page with its trail byte
// (in 936 a trail byte can be '\\' or a letter and must not be taken for one), else 1.
size_t CharSize(const char* p) {
    const bool lead =
        VCodePageIsLeadByte(VCodePageGetActive(), static_cast<unsigned char>(*p)) && p[1];
    return lead ? 2 : 1;
}

// The last separator of a text, walking whole characters; null when there is none.
const char* LastSeparator(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; *p; p += CharSize(p))
        if (IsSeparator(*p)) last = p;
    return last;
}

bool EndsWithSeparator(const char* text) {
    const char* last = LastSeparator(text);
    return last && last[1] == '\0';
}

// Formats into a path buffer; a result that does not fit leaves the empty text. The work
// buffer lets out alias an argument.
__attribute__((format(printf, 2, 3))) bool FormatPath(char* out, const char* format, ...) {
    char work[MAX_PATH_LEN];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(work, sizeof(work), format, args);
    va_end(args);
    if (n < 0 || n >= MAX_PATH_LEN) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, work, static_cast<size_t>(n) + 1);
    return true;
}

// One trailing separator goes; the root "/" stays, as it names a directory only so.
void TrimTrailingSeparator(char* dir) {
    if (!EndsWithSeparator(dir)) return;
    const size_t len = strlen(dir);
    if (dir[len - 1] == '\\' || len > 1) dir[len - 1] = '\0';
}

// The text of base directory, separator and folder; with no base directory the folder alone
// (the current directory), never the root of the file system. False when it does not fit.
bool MakeBaseIn(char* out, const char* folder) {
    if (!folder) folder = "";
    if (baseDir[0] == '\0') return FormatPath(out, "%s", folder);
    if (EndsWithSeparator(baseDir)) return FormatPath(out, "%s%s", baseDir, folder);
    return FormatPath(out, "%s\\%s", baseDir, folder);
}

} // namespace

bool VFileModuleInit(const char* baseDirectory) {
    char copy[MAX_PATH_LEN]; // the argument may be VBaseDir() itself
    snprintf(copy, sizeof(copy), "%s", baseDirectory ? baseDirectory : "");
    memcpy(baseDir, copy, sizeof(baseDir));
    TrimTrailingSeparator(baseDir);
    if (g_pErrLog) return true;
    VLog* log = new (std::nothrow) VLog();
    if (!log) return false;
    g_pErrLog = log;
    log->Open("VF.log", "Vantor File Module Error Log", false);
    return true;
}

bool VFileModuleFinalize() {
    if (g_pErrLog) {
        g_pErrLog->Close();
        delete g_pErrLog;
        g_pErrLog = nullptr;
    }
    baseDir[0] = '\0';
    return true;
}

bool VUseCurrentDirAsBase() {
    if (g_pErrLog) VFileModuleFinalize();
    char current[MAX_PATH_LEN];
    if (VSysCurrentDir(current, sizeof(current))) {
        memcpy(baseDir, current, sizeof(baseDir));
        TrimTrailingSeparator(baseDir);
    }
    return true;
}

const char* VBaseDir() {
    if (baseDir[0] == '\0') VUseCurrentDirAsBase();
    return baseDir;
}

void VJoinPath(char* out, const char* base, const char* path) {
    // out is written last: it may be the path or the base buffer itself.
    const size_t len = path ? strlen(path) : 0;
    if (len == 0) {
        out[0] = '\0';
        return;
    }
    const bool driveAbsolute = len > 3 && path[1] == ':' && path[2] == '\\';
    const bool network = len > 3 && path[0] == '\\' && path[1] == '\\';
    if (driveAbsolute || network || path[0] == '/') {
        FormatPath(out, "%s", path);
        return;
    }
    // "\" plus one or two characters names only a drive root: nothing to join.
    if ((len == 2 || len == 3) && path[0] == '\\') {
        out[0] = '\0';
        return;
    }
    if (len > 2 && path[0] == '.' && IsSeparator(path[1])) path += 2;
    if (!base || base[0] == '\0')
        FormatPath(out, "%s", path);
    else if (EndsWithSeparator(base))
        FormatPath(out, "%s%s", base, path);
    else
        FormatPath(out, "%s\\%s", base, path);
}

void VJoinPath(VString& out, const char* base, const char* path) {
    char buffer[MAX_PATH_LEN];
    VJoinPath(buffer, base, path);
    out = buffer;
}

void VMakeFullPath(char* out, const char* path) {
    VJoinPath(out, baseDir, path);
}

void VMakeFullPath(VString& out, const char* path) {
    VJoinPath(out, baseDir, path);
}

void VMakeFullPathIn(char* out, const char* folder, const char* path) {
    char base[MAX_PATH_LEN];
    if (!MakeBaseIn(base, folder)) {
        out[0] = '\0';
        return;
    }
    VJoinPath(out, base, path);
}

void VMakeFullPathIn(VString& out, const char* folder, const char* path) {
    char buffer[MAX_PATH_LEN];
    VMakeFullPathIn(buffer, folder, path);
    out = buffer;
}

void VStripBase(const char* path, const char* base, char* out) {
    if (!path) {
        out[0] = '\0';
        return;
    }
    if (!base) base = "";
    // Whole characters: ASCII letters without case and '\\' equal to '/'; the two bytes of a
    // double-byte character exactly.
    size_t i = 0;
    while (base[i] != '\0' && path[i] != '\0') {
        const size_t n = CharSize(base + i);
        bool same;
        if (n == 2)
            same = path[i] == base[i] && path[i + 1] == base[i + 1];
        else if (IsSeparator(base[i]))
            same = IsSeparator(path[i]);
        else
            same = FoldAscii(path[i]) == FoldAscii(base[i]);
        if (!same) break;
        i += n;
    }
    const char* rest = path;
    if (base[i] == '\0') {
        rest = path + i;
        // After an empty base only a backslash goes: a leading '/' marks an absolute path, as a
        // drive does, and such a path must stay absolute.
        if (*rest == '\\' || (i > 0 && *rest == '/')) ++rest;
    }
    FormatPath(out, "%s", rest);
}

void VStripBase(const char* path, const char* base, VString& out) {
    char buffer[MAX_PATH_LEN];
    VStripBase(path, base, buffer);
    out = buffer;
}

void VMakeRelativePath(const char* path, char* out) {
    VStripBase(path, baseDir, out);
}

void VMakeRelativePath(const char* path, VString& out) {
    VStripBase(path, baseDir, out);
}

void VMakeRelativePathIn(const char* path, const char* folder, char* out) {
    char base[MAX_PATH_LEN];
    if (!MakeBaseIn(base, folder)) {
        out[0] = '\0';
        return;
    }
    VStripBase(path, base, out);
}

void VMakeRelativePathIn(const char* path, const char* folder, VString& out) {
    char buffer[MAX_PATH_LEN];
    VMakeRelativePathIn(path, folder, buffer);
    out = buffer;
}

bool VExtractFileName(const char* path, char* out, uint16_t size) {
    if (!path || !out || size == 0) return false;
    out[0] = '\0';
    const size_t len = strlen(path);
    if (len == 0) return true;
    if (EndsWithSeparator(path)) return false;
    const char* last = LastSeparator(path);
    const char* name = last ? last + 1 : path;
    snprintf(out, size, "%s", name);
    return true;
}

bool VExtractFileName(const char* path, VString& out) {
    char buffer[MAX_PATH_LEN];
    if (!VExtractFileName(path, buffer, sizeof(buffer))) return false;
    out = buffer;
    return true;
}

bool VExtractFolder(const char* path, char* out, uint16_t size) {
    if (!path || !out || size == 0) return false;
    snprintf(out, size, "%s", path);
    const char* last = LastSeparator(out);
    out[last ? last - out : 0] = '\0';
    return true;
}

bool VExtractFolder(const char* path, VString& out) {
    char buffer[MAX_PATH_LEN];
    if (!VExtractFolder(path, buffer, sizeof(buffer))) return false;
    out = buffer;
    return true;
}

bool VHasExtension(const char* name, const char* ext, int extLen, int nameLen) {
    if (!name) name = "";
    if (!ext) ext = "";
    if (extLen < 0) extLen = static_cast<int>(strlen(ext));
    if (nameLen < 0) nameLen = static_cast<int>(strlen(name));
    while (extLen > 0 && nameLen > 0) {
        if (FoldAscii(name[--nameLen]) != FoldAscii(ext[--extLen])) return false;
    }
    return true;
}

bool VReplaceExtension(char* path, int maxLen, const char* ext) {
    if (!path) return false;
    if (!ext) ext = "";
    char work[MAX_PATH_LEN];
    if (!FormatPath(work, "%s", path)) return false;
    char* dot = strrchr(work, '.');
    const size_t keep = dot ? static_cast<size_t>(dot - work) : strlen(work);
    work[keep] = '\0';
    if (!FormatPath(work, "%s%s", work, ext)) return false;
    if (static_cast<int>(strlen(work)) >= maxLen) return false;
    memcpy(path, work, strlen(work) + 1);
    return true;
}

bool VReplaceExtension(VString& path, const char* ext) {
    const int dot = path.ReverseFind('.');
    if (dot >= 0) path.CutRight(path.GetLength() - dot);
    path += ext ? ext : "";
    return true;
}

bool VFileExists(const char* path) {
    char name[MAX_PATH_LEN];
    VMakeRelativePath(path, name);
    VFilePackBase* package = VFindPackage(name, true);
    if (package && package->IsFileExist(name)) return true;
    VMakeFullPath(name, path);
    return name[0] != '\0' && VSysPathExists(name);
}

void VSetPackageFinder(VPackageFinder finder) {
    packageFinder = finder;
}

VFilePackBase* VFindPackage(const char* relativeName, bool includeLocalization) {
    return packageFinder ? packageFinder(relativeName, includeLocalization) : nullptr;
}
