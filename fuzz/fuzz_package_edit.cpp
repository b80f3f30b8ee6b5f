// Editing round trip: the input is a script of appends, replaces, removes and close/reopen
// steps on a new package; after each step every file reads back as a plain model says, and
// at the end the package also reads the same as a game package.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzzutil.h"
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Names differ in more than letter case, so the model can key them as written.
const char* const kNames[] = {
    "a.txt",
    "b",
    "dir\\c.bin",
    "dir\\d.txt",
    "dir\\sub\\e",
    "x\\y\\z\\f.dat",
    "long\\name with blanks.txt",
    "g.g",
};
constexpr size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

void Check(bool ok) {
    if (!ok) std::abort();
}

// Some bytes from the input, repeated to give the compressor something to save.
Bytes TakeData(fuzzutil::Reader& in) {
    const std::string piece = in.Text(64);
    const unsigned repeat = in.Byte() % 64 + 1;
    Bytes data;
    for (unsigned i = 0; i < repeat; ++i)
        data.insert(data.end(), piece.begin(), piece.end());
    return data;
}

// Compares in both directions: the names show that each modelled file is there and unmodelled ones
// are not, the count that no further entry exists. Slots of removed files make GetEntry return
// false, so they add nothing to the count.
void CheckPackage(VFilePackage& pack, const std::map<std::string, Bytes>& model) {
    int32_t live = 0;
    VFilePackage::FILEENTRY entry;
    for (int32_t i = 0; i < pack.GetEntryCount(); ++i)
        live += pack.GetEntry(i, &entry);
    Check(size_t(live) == model.size());
    for (size_t n = 0; n < kNameCount; ++n) {
        const auto it = model.find(kNames[n]);
        Check(pack.IsFileExist(kNames[n]) == (it != model.end()));
        if (it == model.end()) continue;
        // One byte more than the file needs, so ReadFile must lower the length to the real size,
        // and the buffer is not empty even for an empty file.
        Bytes buffer(it->second.size() + 1);
        uint32_t length = uint32_t(buffer.size());
        Check(pack.ReadFile(kNames[n], buffer.data(), &length));
        Check(length == it->second.size());
        Check(length == 0 || std::memcmp(buffer.data(), it->second.data(), length) == 0);
    }
}

// The package must be closed before this call, as the game class opens the same file by path. Its
// entry count is compared directly, with no removed slots to skip, and the buffers have exactly
// the file's size.
void CheckGame(const std::string& path, bool scrambled, const std::map<std::string, Bytes>& model) {
    VFilePackGame game;
    Check(game.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
    Check(size_t(game.GetEntryCount()) == model.size());
    for (const auto& [name, data] : model) {
        Bytes buffer(data.size());
        uint32_t length = uint32_t(buffer.size());
        Check(game.ReadFile(name.c_str(), buffer.data(), &length));
        Check(length == data.size());
        Check(length == 0 || std::memcmp(buffer.data(), data.data(), length) == 0);
    }
    game.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("edit.pck");
    fuzzutil::Reader in(data, size);
    const bool scrambled = (in.Byte() & 1) != 0;
    std::map<std::string, Bytes> model;

    VFilePackage pack;
    Check(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        // One byte holds the whole step: bits 0-1 the operation, bits 3-5 the name, bit 7
        // compression. For example 0x8D replaces "b" (17 % 8 = 1) with compressed data.
        const uint8_t op = in.Byte();
        const char* name = kNames[(op >> 3) % kNameCount];
        const bool compress = (op & 0x80) != 0;
        // Taken before the step, this is the expected result: an append must fail on a present
        // name, a replace or remove on an absent one. The model then stays as it was, so
        // CheckPackage also proves that a refused call changed nothing.
        const bool present = model.count(name) != 0;
        switch (op % 4) {
        case 0: {
            const Bytes d = TakeData(in);
            Check(pack.AppendFile(name, d.data(), uint32_t(d.size()), compress) == !present);
            if (!present) model[name] = d;
            break;
        }
        case 1: {
            const Bytes d = TakeData(in);
            Check(pack.ReplaceFile(name, d.data(), uint32_t(d.size()), compress) == present);
            if (present) model[name] = d;
            break;
        }
        case 2:
            Check(pack.RemoveFile(name) == present);
            model.erase(name);
            break;
        default:
            Check(pack.Close());
            Check(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
            break;
        }
        CheckPackage(pack, model);
    }
    Check(pack.Close());
    CheckGame(path, scrambled, model);
    // The last step need not have been a reopen, so the final state is read once more from the
    // file.
    Check(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
    CheckPackage(pack, model);
    Check(pack.Close());
    return 0;
}
