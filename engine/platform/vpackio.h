// Buffered file streams for the package storage: open by narrow path, read, write, seek in
// 64-bit positions, truncate, flush, remove, and the millisecond tick the chunked transfers
// time their retries with. A VPackFile is used by one thread at a time (the packages lock).
#pragma once

#include <cstddef>
#include <cstdint>

struct VPackFile; // opaque stream

// Opens `path` ('\' or '/' as separator, narrow text) with a C-library mode ("rb", "r+b",
// "wb", "w+b", "wb+"). Null when the file cannot be opened.
VPackFile* VPackFileOpen(const char* path, const char* mode);
// Flushes and closes; false when buffered data could not be written. Null is ignored (true).
bool VPackFileClose(VPackFile* file);
// Transfers up to `size` bytes at the current position; returns the count that went through.
size_t VPackFileRead(VPackFile* file, void* buffer, size_t size);
size_t VPackFileWrite(VPackFile* file, const void* buffer, size_t size);
// origin 0 from the start, 1 from the current position, 2 from the end. False on failure.
bool VPackFileSeek(VPackFile* file, int64_t offset, int origin);
int64_t VPackFileTell(VPackFile* file);   // -1 when the position cannot be had
int64_t VPackFileLength(VPackFile* file); // -1 on failure; the position is kept
bool VPackFileAtEnd(VPackFile* file);     // the last read met the end of the file
// Sets the file's length (cuts or extends with zeros); false on failure.
bool VPackFileTruncate(VPackFile* file, int64_t length);
bool VPackFileFlush(VPackFile* file);   // false when buffered data could not be written
bool VPackRemoveFile(const char* path); // false when the file could not be removed
uint32_t VPackTickCount();              // monotonic milliseconds; wraps
