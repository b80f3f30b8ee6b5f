// vpack on several threads: packages built, added to and compacted with --jobs 8 have the
// bytes of a one-thread run; check and extract on eight threads find and write what one
// thread does, messages and exit codes included; and the ordered run itself delivers in
// order within its window, within its budget, and ends on the calling thread when an item
// throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "vpackjobs.h"
#include "vpackrun.h"
#include "vpacktest.h"

namespace fs = std::filesystem;
using packtest::Bytes;
using vpacktest::Outcome;
using vpacktest::ReadText;
using vpacktest::Tree;
using vpacktest::WriteText;

namespace {

// Uses the one-thread run of the built vpack as the reference for a run with eight jobs over the
// same input. MakeTree lays the sources under dir_/tree, and the tool works in that temporary
// folder, so the relative names on its command lines refer to what the tests wrote there. One test
// compares package files and extracted trees, another gathers outcomes in a list whose two halves
// must match entry by entry. The last test starts no process and drives VPackOrderedRun directly,
// with callbacks that mark and count items.
class VpackJobsTest : public vpacktest::VpackTest {
protected:
    // Many files of mixed kinds, in nested folders: noise that does not compress, text that
    // does, empty files, one-byte files, runs, and a few of several MiB.
    void MakeTree(const fs::path& root) {
        // These 240 files and the two big ones make 242; with the two under more/ that is the 244
        // which check has to report, so the two numbers change together.
        for (int i = 0; i < 240; ++i) {
            const fs::path folder =
                root / ("d" + std::to_string(i % 9)) / ("e" + std::to_string(i % 4));
            const std::string name = "f" + std::to_string(i) + ".bin";
            std::string content;
            switch (i % 6) {
            case 0: {
                const Bytes noise = packtest::NoiseBytes(size_t(i) * 37, uint32_t(i));
                content.assign(noise.begin(), noise.end());
                break;
            }
            case 1:
                for (int k = 0; k < i * 5; ++k)
                    content += "line " + std::to_string(k % 17) + " of file\n";
                break;
            case 2:
                break;
            case 3:
                content = std::string(1, char(i));
                break;
            case 4:
                content = std::string(size_t(i) * 1000, char('a' + i % 26));
                break;
            default: {
                // Half noise, half text: compresses, but not to nothing.
                const Bytes noise = packtest::NoiseBytes(size_t(i) * 20, uint32_t(i) + 7);
                content.assign(noise.begin(), noise.end());
                content += std::string(size_t(i) * 20, 'z');
                break;
            }
            }
            WriteText(folder / name, content);
        }
        const Bytes big = packtest::NoiseBytes(3 << 20, 99);
        WriteText(root / "big/noise.dat", std::string(big.begin(), big.end()));
        WriteText(root / "big/text.dat", std::string(5 << 20, 'q'));
    }
};

TEST_F(VpackJobsTest, PackagesHaveTheBytesOfOneThread) {
    MakeTree(dir_ / "tree");
    WriteText(dir_ / "more/late.txt", std::string(4000, 'l'));
    WriteText(dir_ / "more/noise.bin", ReadText(dir_ / "tree/d0/e0/f0.bin") + "x");
    for (const char* kind : {"", " --scrambled", " --store"}) {
        SCOPED_TRACE(kind);
        // What reading and removing need: the scrambled flag, not --store.
        const std::string read = kind == std::string(" --scrambled") ? " --scrambled" : "";
        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(jobs);
            const std::string pkg = std::string("p") + jobs + ".pck";
            const std::string with = std::string(kind) + " --jobs " + jobs + " ";
            ASSERT_EQ(Vpack("create" + with + pkg + " tree").code, 0);
            ASSERT_EQ(Vpack("add" + with + pkg + " more").code, 0);
            // remove and compact work on a copy, which leaves p1.pck whole for the check and
            // extract further down. copy_file throws when its target exists, so the copies have to
            // be removed before the next kind.
            fs::copy_file(dir_ / pkg, dir_ / ("c" + pkg));
            ASSERT_EQ(Vpack("remove" + read + " c" + pkg + " d1/e1/f1.bin").code, 0);
            ASSERT_EQ(Vpack("compact" + read + " --jobs " + jobs + " c" + pkg).code, 0);
        }
        // ReadText gives an empty string for a file it cannot open, so two missing packages would
        // compare equal; it is the exit codes asserted above that speak for their being written.
        EXPECT_EQ(ReadText(dir_ / "p1.pck"), ReadText(dir_ / "p8.pck"));
        EXPECT_EQ(ReadText(dir_ / "cp1.pck"), ReadText(dir_ / "cp8.pck"));
        // Without --jobs every core is used, to the same bytes.
        ASSERT_EQ(Vpack("create" + std::string(kind) + " pd.pck tree").code, 0);
        ASSERT_EQ(Vpack("create" + std::string(kind) + " --jobs 1 pd1.pck tree").code, 0);
        EXPECT_EQ(ReadText(dir_ / "pd.pck"), ReadText(dir_ / "pd1.pck"));

        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(jobs);
            const fs::path out = dir_ / (std::string("out") + jobs);
            fs::remove_all(out);
            fs::create_directories(out);
            const std::string with = read + " --jobs " + jobs + " ";
            Outcome check = Vpack("check" + with + "p1.pck");
            EXPECT_EQ(check.code, 0) << check.err;
            EXPECT_EQ(check.out, "244 files, 0 bad\n");
            ASSERT_EQ(Vpack("extract" + with + "p1.pck -C " + out.string()).code, 0);
            // create stores names relative to the folder it is given, while add keeps that
            // folder's name: tree/d1/e1/f1.bin becomes d1/e1/f1.bin, but more/late.txt stays as it
            // is.
            std::map<std::string, std::string> expected = Tree(dir_ / "tree");
            for (const auto& [name, content] : Tree(dir_ / "more"))
                expected["more/" + name] = content;
            EXPECT_EQ(Tree(out), expected);
        }
        fs::remove(dir_ / "p1.pck");
        fs::remove(dir_ / "p8.pck");
        fs::remove(dir_ / "cp1.pck");
        fs::remove(dir_ / "cp8.pck");
    }
}

// Extract on eight threads, where the workers write the files, refuses and keeps what one
// thread does and says so in the same order: names given twice (the second never written
// over the first), a file where another entry needs a folder and the other way round, names
// that would leave the folder, a link in the way, files from before the run.
TEST_F(VpackJobsTest, ExtractRefusesAsOneThread) {
    packtest::RawPackage raw;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".txt";
        raw.files.push_back(packtest::Raw(name, std::string(size_t(i) * 13, char('a' + i % 26))));
        switch (i % 50) {
        case 5:
            raw.files.push_back(packtest::Raw(name, "second"));
            break;
        case 10:
            raw.files.push_back(packtest::Raw("..\\up" + std::to_string(i), "up"));
            break;
        case 15:
            raw.files.push_back(packtest::Raw("link\\in" + std::to_string(i), "in"));
            break;
        case 20:
            raw.files.push_back(packtest::Raw("kept" + std::to_string(i), "new"));
            break;
        case 25:
            raw.files.push_back(packtest::Raw(name + "\\under", "under a file"));
            break;
        case 30:
            raw.files.push_back(packtest::Raw("d3", "a file for a folder"));
            break;
        case 35:
            raw.files.push_back(packtest::Raw("/d4/f35.txt", "led"));
            break;
        }
    }
    packtest::WriteBytes(dir_ / "r.pck", packtest::BuildPackage(raw));
    for (const char* overwrite : {"", " --overwrite"}) {
        SCOPED_TRACE(overwrite);
        std::vector<Outcome> runs;
        std::vector<std::map<std::string, std::string>> trees;
        for (const char* jobs : {"1", "8"}) {
            const fs::path out = dir_ / "out";
            fs::remove_all(out);
            fs::remove_all(dir_ / "outside");
            fs::create_directories(dir_ / "outside");
            fs::create_directories(out);
            fs::create_directory_symlink(dir_ / "outside", out / "link");
            for (int i = 20; i < 300; i += 50)
                WriteText(out / ("kept" + std::to_string(i)), "mine");
            runs.push_back(
                Vpack("extract" + std::string(overwrite) + " --jobs " + jobs + " r.pck -C out"));
            trees.push_back(Tree(out));
            EXPECT_TRUE(Tree(dir_ / "outside").empty());
        }
        EXPECT_EQ(runs[0].code, 1);
        EXPECT_NE(runs[0].err.find("not extracting d5\\f5.txt"), std::string::npos) << runs[0].err;
        EXPECT_NE(runs[0].err.find("refusing d4\\f25.txt\\under"), std::string::npos)
            << runs[0].err;
        EXPECT_EQ(runs[0].code, runs[1].code);
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_EQ(runs[0].err, runs[1].err);
        EXPECT_EQ(trees[0], trees[1]);
        EXPECT_EQ(trees[0]["d5/f5.txt"], std::string(65, 'f'));
    }
}
// What goes wrong is said as on one thread, in the same order, with the same exit code.
TEST_F(VpackJobsTest, FailuresAreToldInOrder) {
    MakeTree(dir_ / "tree");
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    WriteText(dir_ / "a.txt", "first");
    WriteText(dir_ / "z.txt", "last");

    packtest::RawPackage raw;
    for (int i = 0; i < 60; ++i) {
        const std::string text(1000 + i, char('a' + i % 26));
        packtest::RawFile f;
        f.name = "f" + std::to_string(100 + i) + ".txt";
        f.stored = packtest::Deflate(text.data(), text.size());
        f.length = uint32_t(text.size());
        if (i % 7 == 3) f.stored[f.stored.size() / 2] ^= 0x55; // no longer inflates
        raw.files.push_back(f);
    }
    packtest::WriteBytes(dir_ / "bad.pck", packtest::BuildPackage(raw));

    std::vector<Outcome> runs;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        const std::string with = std::string(" --jobs ") + jobs + " ";
        fs::remove(dir_ / "t.pck");
        ASSERT_EQ(Vpack("create" + with + "t.pck tree").code, 0);
        runs.push_back(Vpack("add" + with + "t.pck a.txt pipe z.txt"));
        runs.push_back(Vpack("list t.pck"));
        runs.push_back(Vpack("check" + with + "bad.pck"));
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        runs.push_back(Vpack("extract" + with + "bad.pck -C out"));
        runs.push_back({0, "", ""});
        for (const auto& [name, content] : Tree(dir_ / "out"))
            runs.back().out += name + "\n";
    }
    const size_t half = runs.size() / 2;
    EXPECT_EQ(runs[0].code, 2);
    EXPECT_NE(runs[0].err.find("pipe: cannot open: not a regular file"), std::string::npos)
        << runs[0].err;
    EXPECT_NE(runs[1].out.find("z.txt"), std::string::npos);
    EXPECT_EQ(runs[2].code, 1);
    EXPECT_NE(runs[2].err.find("bad entry f103.txt"), std::string::npos) << runs[2].err;
    EXPECT_EQ(runs[3].code, 1);
    for (size_t i = 0; i < half; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].code, runs[half + i].code);
        EXPECT_EQ(runs[i].out, runs[half + i].out);
        EXPECT_EQ(runs[i].err, runs[half + i].err);
    }
}

TEST(VOrderedRun, DeliversInOrderWithinTheWindow) {
    struct Case {
        int threads;
        size_t count;
        uint64_t budget;
        size_t stopAt; // the delivery that says stop, or count for none
    };
    const Case cases[] = {{1, 50, 1000, 50}, {8, 500, 1u << 30, 500}, {8, 500, 10, 500},
                          {16, 3, 1000, 3},  {8, 0, 1000, 0},         {8, 400, 1000, 123}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " items");
        const VOrderedRun run(c.threads, c.budget);
        std::vector<size_t> slots(run.Window());
        std::vector<size_t> delivered;
        std::atomic<size_t> done{0}, ahead{0}, started{0};
        const bool ok = run.Run(
            c.count,
            [&](size_t i, size_t slot) -> uint64_t {
                ++started;
                const size_t gap = i - std::min(i, done.load());
                size_t seen = ahead.load();
                while (gap > seen && !ahead.compare_exchange_weak(seen, gap)) {
                }
                slots[slot] = i * 3 + 1; // the item's own mark
                return 4;
            },
            [&](size_t i, size_t slot) {
                EXPECT_EQ(slots[slot], i * 3 + 1);
                delivered.push_back(i);
                done = i + 1;
                return i != c.stopAt;
            });
        const size_t expected = std::min(c.count, c.stopAt + 1);
        EXPECT_EQ(ok, c.stopAt >= c.count);
        ASSERT_EQ(delivered.size(), expected);
        for (size_t i = 0; i < delivered.size(); ++i)
            EXPECT_EQ(delivered[i], i);
        EXPECT_LT(ahead.load(), run.Window() + 1);
        EXPECT_LE(started.load(), std::min(c.count, expected + run.Window()));
    }
}

// An item or a delivery that throws ends the run on the calling thread with that exception,
// the workers stopped and joined (a worker's exception would otherwise end the process).
TEST(VOrderedRun, AnExceptionEndsTheRunOnTheCallingThread) {
    struct Case {
        int threads;
        bool inWork; // thrown by an item, else by a delivery
    };
    for (const Case c : {Case{8, true}, Case{8, false}, Case{1, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << c.threads << (c.inWork ? " work" : " deliver"));
        const VOrderedRun run(c.threads, 1u << 20);
        std::atomic<size_t> delivered{0};
        EXPECT_THROW(run.Run(
                         300,
                         [&](size_t i, size_t) -> uint64_t {
                             if (c.inWork && i == 77) throw std::bad_alloc();
                             return 1;
                         },
                         [&](size_t i, size_t) {
                             if (!c.inWork && i == 77) throw std::bad_alloc();
                             ++delivered;
                             return true;
                         }),
                     std::bad_alloc);
        EXPECT_LE(delivered.load(), 77u);
    }
}

// With estimates, the bytes of the items started and not yet delivered stay below the budget
// unless one item alone is larger.
TEST(VOrderedRun, EstimatesKeepToTheBudget) {
    const VOrderedRun run(8, 1000);
    std::mutex lock;
    uint64_t inFlight = 0, most = 0;
    const auto size = [](size_t i) -> uint64_t { return i % 10 == 9 ? 5000 : 100; };
    ASSERT_TRUE(run.Run(
        200,
        [&](size_t i, size_t) -> uint64_t {
            std::lock_guard<std::mutex> guard(lock);
            inFlight += size(i);
            if (size(i) <= 1000) most = std::max(most, inFlight);
            return size(i);
        },
        [&](size_t i, size_t) {
            std::lock_guard<std::mutex> guard(lock);
            inFlight -= size(i);
            return true;
        },
        [&](size_t i) -> uint64_t {
            // Items past the last are never asked about: their estimates do not exist.
            EXPECT_LT(i, 200u);
            return size(i);
        }));
    EXPECT_LT(most, 1000u);
    EXPECT_EQ(inFlight, 0u);
}

} // namespace
