#include "vpackdiagnose.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

#include "include/vpackformat.h"
#include "include/vpackjournal.h"
#include "include/vpackstorage.h"
#include "include/vwchar.h"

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
        return "outside the data: its " + Count(entry.compressedLength) + " at offset " +
               std::to_string(entry.offset) + " run past the file data";
    if (!raw) {
        const std::string verdict = InflateVerdict(stored, entry.length);
        if (!verdict.empty()) return verdict;
    }
    return std::string("cannot be read: ") + VFileFailureName(failure);
}

namespace {

class TableReader : public VPackReader {
public:
    explicit TableReader(bool game) : cls_(game ? "VFilePackGame" : "VFilePackage") {}
    ~TableReader() override { Close(); }
    bool Open(const std::string& path, bool scrambled) override {
        Close();
        scrambled_ = scrambled;
        PACKLAYOUT layout;
        error_ = {};
        if (!VPackOpenForReading(&storage_, path.c_str(), "VPackOpenForReading()")) {
            error_ = storage_.LastError();
            return false;
        }
        open_ = true;
        if (!VPackReadLayout(&storage_, cls_, path.c_str(), scrambled, &layout, &error_))
            return false;
        const bool refused =
            !VPackReadEntries(&storage_, cls_, layout, Keep, this, &error_, KeepOutside);
        // Every record kept, yet refused: some lie outside the data, and nothing else is wrong.
        if (refused && error_.failure == VFileFailure::Damaged &&
            int32_t(entries_.size()) == layout.count) {
            error_ = {};
            return true;
        }
        if (error_.failure == VFileFailure::None) error_ = {VFileFailure::Damaged, 0};
        return false;
    }
    VFileError OpenFailure() const override { return error_; }
    int32_t GetSlotCount() const override { return int32_t(entries_.size()); }
    bool GetEntry(int32_t index, VPackEntryInfo* info) const override {
        if (index < 0 || index >= GetSlotCount()) return false;
        *info = entries_[size_t(index)].info;
        return true;
    }
    int32_t Find(const std::string& name) const override {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (VStrICmp(entries_[i].info.name.c_str(), name.c_str()) == 0) return int32_t(i);
        return -1;
    }
    bool Read(int32_t index, std::vector<uint8_t>* data, VFileFailure* why) override {
        if (!CheckEntry(index)) {
            if (why) *why = VFileFailure::Damaged;
            return false;
        }
        const VPackEntryInfo& e = entries_[size_t(index)].info;
        data->resize(e.length ? e.length : 1);
        uint32_t n = e.length;
        VFileError error;
        if (!VPackReadFileData(&storage_, nullptr, scrambled_, cls_, e.offset, e.length,
                               e.compressedLength, data->data(), &n, &error)) {
            if (why) *why = error.failure;
            return false;
        }
        data->resize(n);
        return true;
    }
    bool ReadStored(int32_t index, std::vector<uint8_t>* stored) override {
        if (!CheckEntry(index)) return false;
        const VPackEntryInfo& e = entries_[size_t(index)].info;
        stored->resize(e.compressedLength ? e.compressedLength : 1);
        uint32_t n = e.compressedLength;
        if (!VPackReadStoredData(&storage_, nullptr, scrambled_, cls_, e.offset, e.compressedLength,
                                 stored->data(), &n) ||
            n != e.compressedLength)
            return false;
        stored->resize(n);
        return true;
    }
    bool CheckEntry(int32_t index) const override {
        return index >= 0 && index < GetSlotCount() && !entries_[size_t(index)].outside &&
               entries_[size_t(index)].info.compressedLength <= PACK_MAX_STORED;
    }
    void Close() override {
        if (open_) storage_.Close();
        open_ = false;
        entries_.clear();
    }

private:
    struct Entry {
        VPackEntryInfo info;
        bool outside;
    };

    static bool Add(void* context, const PACKFILEENTRY& entry, bool outside) {
        auto* self = static_cast<TableReader*>(context);
        try {
            self->entries_.push_back(
                {{std::string(entry.name, strnlen(entry.name, sizeof entry.name)), entry.offset,
                  entry.length, entry.compressedLength},
                 outside});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    static bool Keep(void* context, int32_t, const PACKFILEENTRY& entry, const uint8_t*, uint32_t) {
        return Add(context, entry, false);
    }
    static bool KeepOutside(void* context, int32_t, const PACKFILEENTRY& entry, const uint8_t*,
                            uint32_t) {
        return Add(context, entry, true);
    }

    const char* cls_;
    VPackStorage storage_;
    bool scrambled_ = false;
    bool open_ = false;
    VFileError error_;
    std::vector<Entry> entries_;
};

} // namespace

std::unique_ptr<VPackReader> MakeTableReader(bool game) {
    return std::make_unique<TableReader>(game);
}
