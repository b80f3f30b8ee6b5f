// VSafeDir when memory runs out: every allocation of Open and WriteFile is made to fail in turn
// (the names are long enough to need the heap); each call fails as the system's refusals do
// and throws nothing, and once nothing fails the file is written whole. Writing in two steps:
// a file written by WriteTemp has no name until Finish puts it in place; one dropped
// unfinished (as a killed run's would be) leaves nothing; Finish keeps what appeared under a
// name meanwhile unless told to replace it, and says so per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "include/vsafedir.h"
#include "tests/common/vmemfail.h"
#include "tests/file/filetestutil.h"

namespace {

namespace fs = std::filesystem;

TEST(VSafeDir, NoMemoryFailsWithoutThrowing) {
    const fs::path root = fs::temp_directory_path() / ("zw-safedir-" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::string target = (root / "a folder of more than sixteen").string();
    const char* name = "a subfolder named at length/a file named at some length.txt";
    bool written = false;
    for (uint32_t n = 1; !written && n < 100; ++n) {
        SCOPED_TRACE(n);
        VSafeDir dir;
        VMemFailNth(n);
        bool opened = false;
        VSafeDir::Result result = VSafeDir::SAFE_FAILED;
        EXPECT_NO_THROW({
            opened = dir.Open(target.c_str());
            if (opened) result = dir.WriteFile(name, "data", 4, true);
        });
        const bool fired = VMemFailPending() == 0;
        VMemFailNth(0);
        written = opened && result == VSafeDir::SAFE_OK;
        if (!written) {
            EXPECT_TRUE(fired);
        }
        if (opened) {
            EXPECT_TRUE(result == VSafeDir::SAFE_OK || result == VSafeDir::SAFE_FAILED);
        }
    }
    ASSERT_TRUE(written);
    std::ifstream in(fs::path(target) / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "data");
    fs::remove_all(root);
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VSafeDir, PendingFilesHaveNoNameUntilFinished) {
    TempDir dir;
    VSafeDir out;
    ASSERT_TRUE(out.Open(dir.Str().c_str()));
    VSafeDir::Pending pending[4];
    ASSERT_EQ(out.WriteTemp("a/one.txt", "one", 3, false, &pending[0]), VSafeDir::SAFE_OK);
    ASSERT_EQ(out.WriteTemp("two.txt", "two", 3, false, &pending[1]), VSafeDir::SAFE_OK);
    ASSERT_EQ(out.WriteTemp("three.txt", "three", 5, true, &pending[2]), VSafeDir::SAFE_OK);
    ASSERT_EQ(out.WriteTemp("empty.txt", "", 0, false, &pending[3]), VSafeDir::SAFE_OK);
    {
        VSafeDir::Pending dropped;
        ASSERT_EQ(out.WriteTemp("dropped.txt", "x", 1, false, &dropped), VSafeDir::SAFE_OK);
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "a/one.txt"));
    EXPECT_FALSE(fs::exists(dir.Path() / "dropped.txt"));
    // Appeared meanwhile: kept for the one that may not replace, replaced for the other.
    dir.Write("two.txt", "mine");
    dir.Write("three.txt", "mine");
    VSafeDir::Result results[4];
    VSafeDir::Finish(pending, 4, results);
    EXPECT_EQ(results[0], VSafeDir::SAFE_OK);
    EXPECT_EQ(results[1], VSafeDir::SAFE_EXISTS);
    EXPECT_EQ(results[2], VSafeDir::SAFE_OK);
    EXPECT_EQ(results[3], VSafeDir::SAFE_OK);
    EXPECT_EQ(TempDir::Read((dir.Path() / "a/one.txt").string()), "one");
    EXPECT_EQ(TempDir::Read((dir.Path() / "two.txt").string()), "mine");
    EXPECT_EQ(TempDir::Read((dir.Path() / "three.txt").string()), "three");
    // No temporary is left, of the finished files or of the dropped one.
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"a", "a/one.txt", "empty.txt", "three.txt", "two.txt"}));
}

} // namespace
