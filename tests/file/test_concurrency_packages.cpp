// One package opened as both kinds at once, read by eight threads - meant for the
// ThreadSanitizer build (label tsan). Each thread reads random files through ReadFile,
// ReadCompressedFile and OpenSharedFile (both buffer kinds) of the editable and the game
// package and checks every byte.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// Adds nothing to the fixture; it only gives the test a suite name of its own.
class ConcurrentPackageTest : public PackFixture {};

// The result depends on i alone, so the writing loop and the expected list can each call it and
// get the same bytes. Sizes run from 1 to 50000: i = 0 gives 1, i = 1 gives 2712, and i = 19 gives
// 1 + 51509 % 50000 = 1510.
Bytes Content(int i) {
    const size_t size = 1 + size_t(i) * 2711 % 50000;
    if (i % 3 == 0) return NoiseBytes(size, uint32_t(i) + 1);
    Bytes b(size);
    for (size_t j = 0; j < size; ++j)
        b[j] = uint8_t("concurrent "[j % 11] + (j / 131) % 5);
    return b;
}

// The number after "f" keeps names unique, while the two remainders spread the files over 15
// folders.
std::string Name(int i) {
    return "d" + std::to_string(i % 5) + "\\s" + std::to_string(i % 3) + "\\f" + std::to_string(i) +
           ".dat";
}

} // namespace

TEST_F(ConcurrentPackageTest, EightThreadsReadBothKindsOfOnePackage) {
    constexpr int kFiles = 48;
    for (bool scrambled : {false, true}) {
        const std::string path = Path(scrambled ? "s.pck" : "p.pck");
        {
            VFilePackage pack;
            ASSERT_TRUE(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled));
            for (int i = 0; i < kFiles; ++i) {
                const Bytes d = Content(i);
                // Since 3 and 4 share no factor, noise and text contents both go in with the last
                // argument true and false.
                ASSERT_TRUE(
                    pack.AppendFile(Name(i).c_str(), d.data(), uint32_t(d.size()), i % 4 != 1));
            }
            ASSERT_TRUE(pack.Close());
        }
        // Filled before the threads start and only read by them, so it needs no lock.
        std::vector<Bytes> expected;
        for (int i = 0; i < kFiles; ++i)
            expected.push_back(Content(i));
        VFilePackage edit;
        VFilePackGame game;
        ASSERT_TRUE(edit.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));
        ASSERT_TRUE(game.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled));

        std::atomic<int> bad{0};
        std::atomic<int> reads{0};
        auto work = [&](int t) {
            // The seed must not be 0, where xorshift would stay forever; t + 1 and the odd
            // multiplier ensure that and give each thread its own repeatable sequence.
            uint32_t x = 2654435761u * uint32_t(t + 1);
            for (int step = 0; step < 120; ++step) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                const int i = int(x % kFiles);
                const std::string name = Name(i);
                const Bytes& want = expected[size_t(i)];
                Bytes got(want.size());
                uint32_t length = uint32_t(got.size());
                bool ok = false;
                switch ((x >> 8) % 5) {
                case 0:
                    ok = edit.ReadFile(name.c_str(), got.data(), &length);
                    break;
                case 1:
                    ok = game.ReadFile(name.c_str(), got.data(), &length);
                    break;
                case 2:
                case 3: {
                    VFilePackBase& pack = (x >> 8) % 5 == 2 ? static_cast<VFilePackBase&>(edit)
                                                            : static_cast<VFilePackBase&>(game);
                    uint8_t* data = nullptr;
                    SHAREDFILE* f = pack.OpenSharedFile(name.c_str(), &data, &length, x & 1);
                    ok = f != nullptr;
                    if (f) {
                        // Copied before CloseSharedFile, and sized by the reported length, so a
                        // wrong length fails the comparison below.
                        got.assign(data, data + length);
                        pack.CloseSharedFile(f);
                    }
                    break;
                }
                default: {
                    // The stored bytes through both kinds agree with each other.
                    const VFilePackGame::FILEENTRY* e = game.GetFileEntry(name.c_str());
                    // With no entry both buffers stay empty, and the test of e below stops before
                    // either read.
                    Bytes a(e ? e->compressedLength : 0), b(a.size());
                    uint32_t la = uint32_t(a.size()), lb = la;
                    ok = e && game.ReadCompressedFile(e, a.data(), &la) &&
                         edit.ReadCompressedFile(name.c_str(), b.data(), &lb) && a == b;
                    // Stored bytes may differ from the content, so the comparison below is
                    // satisfied here and ok alone decides.
                    got = want;
                    break;
                }
                }
                ++reads;
                if (!ok || got != want) ++bad;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back(work, t);
        // The threads use the packages and counters by reference, so all must end before the
        // totals are read (8 * 120 = 960 reads) and the packages closed.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
        EXPECT_TRUE(edit.Close());
        game.Close();
    }
}
