// Eight threads reading one scrambled package at once, raw and compressed files alike.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "include/vfilepackage.h"
#include "vpacktest.h"

using namespace packtest;

namespace {

// Writes sixty files, reopens the package and lets eight threads share that one object without a
// lock of their own. Each thread walks the files in a different order and alternates between
// OpenSharedFile and ReadFile, comparing the result with bytes computed beforehand. Mismatches go
// to an atomic counter that the main thread checks after joining.
class PackageThreadsTest : public PackFixture {};

// File i: noise (stored raw) for odd i, text that compresses for even i; sizes vary.
Bytes Content(int i) {
    // The leading 1 keeps files from being empty. File 0 has 1 byte; file 22 gives 72622 % 70000 =
    // 2622, so 2623 bytes.
    const size_t size = 1 + size_t(i) * 3301 % 70000;
    if (i % 2) return NoiseBytes(size, uint32_t(i));
    Bytes b(size);
    for (size_t j = 0; j < size; ++j)
        b[j] = uint8_t("package line "[j % 13] + (j / 97) % 3);
    return b;
}

} // namespace

TEST_F(PackageThreadsTest, EightReadersSeeTheirOwnBytes) {
    constexpr int kFiles = 60;
    {
        VFilePackage pack;
        ASSERT_TRUE(pack.Open(Path("t.pck").c_str(), "", PACK_CREATE_NEW, true));
        for (int i = 0; i < kFiles; ++i) {
            const Bytes data = Content(i);
            const std::string name = "dir" + std::to_string(i % 4) + "\\f" + std::to_string(i);
            ASSERT_TRUE(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), true));
        }
        ASSERT_TRUE(pack.Close());
    }
    VFilePackage pack;
    ASSERT_TRUE(pack.Open(Path("t.pck").c_str(), "", PACK_OPEN_EXISTING, true));
    std::vector<Bytes> expected;
    for (int i = 0; i < kFiles; ++i)
        expected.push_back(Content(i));

    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // thread runs.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int n = 0; n < kFiles; ++n) {
                    // 7 and 60 share no factor, so a thread meets each file once per round. In
                    // round 0, thread 1 starts with files 13, 20 and 27.
                    const int i = (n * 7 + t * 13 + round) % kFiles;
                    const std::string name =
                        "DIR" + std::to_string(i % 4) + "/F" + std::to_string(i);
                    // The index above has the parity of n + t + round. Shared opens therefore get
                    // the odd, raw files in rounds 0 and 2 and the even, compressed ones in round
                    // 1, while ReadFile gets the opposite.
                    if ((n + t) % 2) {
                        uint8_t* data = nullptr;
                        uint32_t length = 0;
                        SHAREDFILE* file =
                            pack.OpenSharedFile(name.c_str(), &data, &length, t % 3 == 0);
                        // The null test comes first, so data is not touched after a failed open.
                        if (!file || Bytes(data, data + length) != expected[i]) ++bad;
                        pack.CloseSharedFile(file);
                    } else {
                        Bytes out(expected[i].size());
                        uint32_t size = uint32_t(out.size());
                        if (!pack.ReadFile(name.c_str(), out.data(), &size) || out != expected[i])
                            ++bad;
                    }
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(pack.Close());
}
