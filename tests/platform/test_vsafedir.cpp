// VSafeDir when memory runs out: every allocation of Open and WriteFile is made to fail in turn
// (the names are long enough to need the heap); each call fails as the system's refusals do
// and throws nothing, and once nothing fails the file is written whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "include/vsafedir.h"
#include "tests/common/vmemfail.h"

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

} // namespace
