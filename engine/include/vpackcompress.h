// zlib wrappers for the packages: one zlib stream (RFC 1950 around deflate) per call, level 1.
// Inflate state comes from the temporary-memory arena and lives for one call. No state is
// kept between calls, so both functions may run on several threads at once.
#pragma once

#include <cstdint>

constexpr int VPACK_Z_OK = 0;         // success
constexpr int VPACK_Z_BUF_ERROR = -1; // the destination was too small (or input ended early)
constexpr int VPACK_Z_ERROR = -2;     // any other failure: memory, corrupt data, version

// Compresses srcLen bytes at src into dst (capacity *dstLen, which receives the bytes
// produced) with compress2 at level 1. Returns VPACK_Z_OK, VPACK_Z_BUF_ERROR when the
// stream does not fit (a capacity of 0 always), or VPACK_Z_ERROR.
int Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);

// Inflates one zlib stream of srcLen bytes into dst (capacity *dstLen, which receives the
// bytes produced). Returns VPACK_Z_OK when the stream ended, VPACK_Z_BUF_ERROR when the output
// did not fit or the input ended early, VPACK_Z_ERROR for corrupt data or lack of memory.
int Uncompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);
