/*
 * Wraps zlib's deflate and inflate for whole buffers and turns its results into the VPACK_Z codes.
 * Compress and Uncompress set up a stream for one call, while VPackDeflater keeps its stream
 * between calls and resets it. The length argument holds the room on entry and the bytes written
 * once the stream is complete.
 */
#include "include/vpackcompress.h"

#include <zlib.h>

#include <cstdlib>

#include "include/vmemory.h"

namespace {

voidpf TempAlloc(voidpf, uInt items, uInt size) {
    // Multiplied in 64 bits, since 65536 items of 65536 bytes would wrap to 0 in 32.
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes > UINT32_MAX) return Z_NULL;
    return VMemTempAlloc(uint32_t(bytes));
}

void TempFree(voidpf, voidpf address) {
    VMemTempFree(address);
}

// Z_STREAM_END would come out as VPACK_Z_ERROR, so callers of inflate and deflate handle it before
// mapping.
int MapResult(int z) {
    if (z == Z_OK) return VPACK_Z_OK;
    if (z == Z_BUF_ERROR) return VPACK_Z_BUF_ERROR;
    if (z == Z_MEM_ERROR) return VPACK_Z_MEM_ERROR;
    return VPACK_Z_ERROR;
}

} // namespace

int Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
    uLongf out = *dstLen;
    const int z =
        compress2(static_cast<Bytef*>(dst), &out, static_cast<const Bytef*>(src), srcLen, 1);
    if (z == Z_OK) *dstLen = uint32_t(out);
    return MapResult(z);
}

int Uncompress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
    z_stream stream = {};
    stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(src));
    stream.avail_in = srcLen;
    stream.next_out = static_cast<Bytef*>(dst);
    stream.avail_out = *dstLen;
    stream.zalloc = TempAlloc;
    stream.zfree = TempFree;
    stream.opaque = Z_NULL;

    int z = inflateInit(&stream);
    if (z != Z_OK) return MapResult(z);
    // All input and output room is given up front, so a single call has to reach the end of the
    // stream.
    z = inflate(&stream, Z_FINISH);
    if (z == Z_STREAM_END) {
        *dstLen = uint32_t(stream.total_out);
        return MapResult(inflateEnd(&stream));
    }
    inflateEnd(&stream);
    // Z_OK here means the output was full or the input ended before the stream did.
    return MapResult(z == Z_OK ? Z_BUF_ERROR : z);
}

VPackDeflater::~VPackDeflater() {
    Release();
}

int VPackDeflater::Compress(const void* src, uint32_t srcLen, void* dst, uint32_t* dstLen) {
    z_stream* stream = static_cast<z_stream*>(stream_);
    if (!stream) {
        // From the C heap, as zlib takes the compressor's own memory for compress2.
        stream = static_cast<z_stream*>(std::calloc(1, sizeof(z_stream)));
        if (!stream) return VPACK_Z_ERROR;
        if (deflateInit(stream, 1) != Z_OK) {
            std::free(stream);
            return VPACK_Z_ERROR;
        }
        // Kept only once deflateInit has succeeded, so Release does not end a stream that was
        // never set up.
        stream_ = stream;
    } else if (deflateReset(stream) != Z_OK) {
        return VPACK_Z_ERROR;
    }
    stream->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(src));
    stream->avail_in = srcLen;
    stream->next_out = static_cast<Bytef*>(dst);
    stream->avail_out = *dstLen;
    const int z = deflate(stream, Z_FINISH);
    if (z == Z_STREAM_END) {
        *dstLen = uint32_t(stream->total_out);
        return VPACK_Z_OK;
    }
    // Z_OK here means the output was full before the stream ended.
    return MapResult(z == Z_OK ? Z_BUF_ERROR : z);
}

void VPackDeflater::Release() {
    z_stream* stream = static_cast<z_stream*>(stream_);
    if (!stream) return;
    deflateEnd(stream);
    std::free(stream);
    // Makes a second Release harmless and lets the next Compress start a new stream.
    stream_ = nullptr;
}
