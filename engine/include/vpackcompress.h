// zlib wrappers for the packages: one zlib stream (RFC 1950 around deflate) per call, level 1.
// Inflate state comes from the temporary-memory arena and lives for one call. Compress and
// Uncompress keep no state between calls, so they may run on several threads at once; a
// VPackDeflater keeps its compressor and serves one thread at a time.
#pragma once

#include <cstdint>

constexpr int VPACK_Z_OK = 0;         // success
constexpr int VPACK_Z_BUF_ERROR = -1; // the destination was too small (or input ended early)
constexpr int VPACK_Z_ERROR = -2;     // any other failure: corrupt data, version
constexpr int VPACK_Z_MEM_ERROR = -3; // no memory for zlib's state

// Compresses srcLen bytes at src into dst (capacity *dstLen, which receives the bytes
// produced) with compress2 at level 1. Returns VPACK_Z_OK, VPACK_Z_BUF_ERROR when the
// stream does not fit (a capacity of 0 always), VPACK_Z_MEM_ERROR without memory for the
// compressor, or VPACK_Z_ERROR.
int Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);

// Inflates one zlib stream of srcLen bytes into dst (capacity *dstLen, which receives the
// bytes produced). Returns VPACK_Z_OK when the stream ended, VPACK_Z_BUF_ERROR when the output
// did not fit or the input ended early, VPACK_Z_ERROR for corrupt data, VPACK_Z_MEM_ERROR when
// the inflater's state found no memory.
int Uncompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);

// A compressor kept from call to call for many small inputs (the package's entry records):
// the bytes and results of Compress, without setting zlib's tables up for each input. It
// holds about 270 KB from its first call until Release or its end.
class VPackDeflater {
public:
    VPackDeflater() = default;
    ~VPackDeflater();
    VPackDeflater(const VPackDeflater&) = delete;
    VPackDeflater& operator=(const VPackDeflater&) = delete;

    // As Compress; VPACK_Z_ERROR also when the compressor cannot be set up.
    int Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen);
    void Release();

private:
    void* stream_ = nullptr; // the z_stream, made at the first call
};
