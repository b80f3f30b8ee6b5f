/*
 * Loads packed files into memory and frees them again. ReadSharedFile allocates a buffer, has the
 * caller's callback fill it and wraps it in a SHAREDFILE, which owns the buffer until
 * FreeSharedFile releases both. The tempMem flag stays with the record so that the buffer returns
 * to the allocator it came from.
 */
#include "include/vfilepackbase.h"

#include <cstring>
#include <new>

#include "include/vlog.h"
#include "include/vmemory.h"

namespace {

void FreeData(uint8_t* data, bool tempMem) {
    if (tempMem)
        VMemTempFree(data);
    else
        VMemFree(data);
}

} // namespace

bool VIsTextureName(const char* name) {
    // Matches anywhere in the path and minds letter case; a null name gives false.
    return name && (std::strstr(name, "Textures") || std::strstr(name, "Tex_"));
}

// When this returns null, the data still belongs to the caller.
SHAREDFILE* VFilePackBase::NewSharedFile(uint8_t* data, uint32_t length, bool tempMem,
                                         const void* entry) {
    SHAREDFILE* file = new (std::nothrow) SHAREDFILE;
    if (!file) return nullptr;
    file->id = 0;
    file->cached = false;
    file->tempMem = tempMem;
    file->refCount = 1;
    file->data = data;
    file->length = length;
    file->entry = entry;
    return file;
}

void VFilePackBase::FreeSharedFile(SHAREDFILE* file) {
    if (!file) return;
    FreeData(file->data, file->tempMem);
    delete file;
}

SHAREDFILE* VFilePackBase::ReadSharedFile(const char* cls, const char* name, uint32_t length,
                                          bool tempMem, const void* entry, FileReader read,
                                          void* context) {
    // A length of 0 allocates 1 byte, while delivered below still starts at 0.
    const uint32_t size = length ? length : 1;
    uint8_t* buffer = static_cast<uint8_t*>(tempMem ? VMemTempAlloc(size) : VMemAlloc(size));
    if (!buffer) {
        LogFormat(g_pErrLog, "%s::OpenSharedFile, Not enough memory!", cls);
        return nullptr;
    }
    // Goes in as the requested length; whatever the callback leaves here becomes the file's
    // length.
    uint32_t delivered = length;
    if (!read(context, buffer, &delivered)) {
        FreeData(buffer, tempMem);
        LogFormat(g_pErrLog, "%s::OpenSharedFile, Failed to read file data [%s] !", cls,
                  name ? name : "");
        return nullptr;
    }
    SHAREDFILE* file = NewSharedFile(buffer, delivered, tempMem, entry);
    if (!file) {
        FreeData(buffer, tempMem);
        LogFormat(g_pErrLog, "%s::OpenSharedFile, Not enough memory!", cls);
    }
    return file;
}
