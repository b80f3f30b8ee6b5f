#include "vpackdiagnose.h"

#include <zlib.h>

#include <vector>

#include "include/vpackformat.h"

namespace {

std::string Count(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Inflates the zlib stream `stored` as the package would, into room for one byte more than
// `length`, and words what is wrong with it; "" when it gives exactly `length` bytes.
std::string InflateVerdict(const std::vector<uint8_t>& stored, uint32_t length) {
    std::vector<uint8_t> out(size_t(length) + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "inflate error: the inflater could not be set up";
    z.next_in = const_cast<Bytef*>(stored.data());
    z.avail_in = uInt(stored.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    const std::string message = z.msg ? z.msg : "";
    const uint64_t produced = z.total_out;
    inflateEnd(&z);
    if (result == Z_STREAM_END)
        return produced == length ? ""
                                  : "length mismatch: it inflates to " + Count(produced) +
                                        ", its entry says " + Count(length);
    if (result == Z_DATA_ERROR && message == "incorrect data check")
        return "checksum mismatch: the inflated bytes fail the stream's Adler-32 check";
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
        return "inflate error: " +
               (message.empty() ? std::string("the stream is damaged") : message);
    if (result == Z_MEM_ERROR) return "inflate error: no memory to inflate it";
    if (produced > length)
        return "length mismatch: it inflates to more than its entry's " + Count(length);
    return "inflate error: the stream ends early, after " + Count(produced);
}

} // namespace

std::string VPackBadEntryReason(VPackReader& reader, int32_t index, const VPackEntryInfo& entry,
                                VFileFailure failure) {
    if (entry.compressedLength > PACK_MAX_STORED)
        return "length mismatch: its stored length, " + Count(entry.compressedLength) +
               ", is more than a package can hold";
    const bool raw = entry.compressedLength >= entry.length;
    std::vector<uint8_t> stored;
    if (!reader.ReadStored(index, &stored))
        return "outside the data: the package ends before its " + Count(entry.compressedLength) +
               " at offset " + std::to_string(entry.offset);
    if (!raw) {
        const std::string verdict = InflateVerdict(stored, entry.length);
        if (!verdict.empty()) return verdict;
    }
    return std::string("cannot be read: ") + VFileFailureName(failure);
}
