#include "include/vfilepackbase.h"

#include "include/vmemory.h"

SHAREDFILE* VFilePackBase::NewSharedFile(uint8_t* data, uint32_t length, bool tempMem,
                                         const void* entry) {
    SHAREDFILE* file = new SHAREDFILE;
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
    if (file->tempMem)
        VMemTempFree(file->data);
    else
        VMemFree(file->data);
    delete file;
}
