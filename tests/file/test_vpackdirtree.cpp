// Canonical names inside packages and the package directory tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/vpackdirtree.h"
#include "vpacktest.h"

using namespace packtest;

TEST(NormalizeFileName, Cases) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"./a//b/c.txt  ", "a\\b\\c.txt"},
        {"a\\\\\\\\b", "a\\b"},
        {".\\", ".\\"},
        {"A/B", "A\\B"},
        {"", ""},
        {".\\.\\x", "x"}, // every leading ".\", so that normalizing again changes nothing
        {".\\.\\", ".\\"},
        {"//a", "\\a"},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char text[260];
        std::strcpy(text, c.in);
        EXPECT_TRUE(NormalizeFileName(text));
        EXPECT_STREQ(text, c.out);
    }
}

// The rule of NormalizeFileName spelled out plainly, as the oracle for its word-at-a-time
// check of names already in normal form.
std::string NormalizedByRule(const std::string& in) {
    std::string out;
    for (const char ch : in) {
        const char c = ch == '/' ? '\\' : ch;
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    for (bool first = true; out.size() >= 2 && out[0] == '.' && out[1] == '\\' &&
                            (out.size() > 2 || (first && in.size() > 2));
         first = false)
        out.erase(0, 2);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Every text of up to five characters from the ones the rule looks at, after prefixes that
// move it across word boundaries, at every alignment: the same result as the rule.
TEST(NormalizeFileName, SameAsTheRuleAtEveryAlignment) {
    const char alphabet[] = {'a', '\\', '/', '.', ' '};
    std::vector<std::string> texts = {""};
    for (size_t begin = 0, length = 0; length < 5; ++length) {
        const size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    const std::string prefixes[] = {"", "abcdefg", "a\\cdefgh\\", "abcdefghijklmnop"};
    alignas(16) char buffer[64];
    int checked = 0;
    for (const std::string& prefix : prefixes) {
        for (const std::string& tail : texts) {
            const std::string in = prefix + tail;
            const std::string expected = NormalizedByRule(in);
            for (size_t offset = 0; offset < 8; ++offset) {
                std::memset(buffer, 'z', sizeof(buffer));
                std::memcpy(buffer + offset, in.c_str(), in.size() + 1);
                NormalizeFileName(buffer + offset);
                if (expected != buffer + offset) {
                    ADD_FAILURE() << "[" << in << "] at offset " << offset << ": ["
                                  << buffer + offset << "], want [" << expected << "]";
                    return;
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 4 * 3906 * 8);
}

// A normalized name normalized again stays as it is (the game package looks names equal to a
// stored one up as they stand): every text of up to six characters the rule looks at.
TEST(NormalizeFileName, NormalizingAgainChangesNothing) {
    const char alphabet[] = {'a', '\\', '/', '.', ' '};
    std::vector<std::string> texts = {""};
    for (size_t begin = 0, length = 0; length < 6; ++length) {
        const size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    for (const std::string& in : texts) {
        char once[16];
        std::memcpy(once, in.c_str(), in.size() + 1);
        NormalizeFileName(once);
        char twice[16];
        std::memcpy(twice, once, sizeof(once));
        NormalizeFileName(twice);
        if (std::string(once) != twice) {
            ADD_FAILURE() << "[" << in << "]: [" << once << "] then [" << twice << "]";
            return;
        }
    }
}

// VPackNormalLength tells a text the rule leaves unchanged, and gives its length: every
// short text over the characters the rule looks at, after prefixes that move it across
// 16-byte boundaries, at every offset in a block. A text that starts with '.' and a separator
// may be called not normal even where the rule keeps it.
TEST(PackNormalLength, AgreesWithTheRuleAtEveryOffset) {
    const char alphabet[] = {'a', '\\', '/', '.', ' '};
    std::vector<std::string> texts = {""};
    for (size_t begin = 0, length = 0; length < 5; ++length) {
        const size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    const std::string prefixes[] = {"", "abcdefghijklmn\\", "abcdefghijklmnop\\",
                                    "a\\cdefghijklmnopqrstuvwxyz01234"};
    alignas(16) char buffer[96];
    for (const std::string& prefix : prefixes) {
        for (const std::string& tail : texts) {
            const std::string in = prefix + tail;
            const bool unchanged = NormalizedByRule(in) == in;
            const bool dotStart = in.size() >= 2 && in[0] == '.' && (in[1] == '\\' || in[1] == '/');
            for (size_t offset = 0; offset < 16; ++offset) {
                std::memset(buffer, '\\', sizeof(buffer));
                std::memcpy(buffer + offset, in.c_str(), in.size() + 1);
                const size_t n = VPackNormalLength(buffer + offset);
                const bool ok =
                    n == VPACK_NOT_NORMAL ? !unchanged || dotStart : unchanged && n == in.size();
                if (!ok) {
                    ADD_FAILURE() << "[" << in << "] at offset " << offset << ": " << n;
                    return;
                }
            }
        }
    }
}

TEST(PackStripFolder, Cases) {
    const struct {
        const char* text;
        const char* folder;
        const char* out;
    } cases[] = {
        {"Models\\a.dds", "models\\", "a.dds"},
        {"MODELS\\sub\\a.dds", "models\\", "sub\\a.dds"},
        {"modelsx\\a.dds", "models\\", "modelsx\\a.dds"},
        {"models", "models\\", "models"},
        {"\\a.txt", "", "a.txt"},
        {"a.txt", "", "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char text[260];
        std::strcpy(text, c.text);
        VPackStripFolder(text, c.folder);
        EXPECT_STREQ(text, c.out);
    }
}

class DirTreeTest : public PackFixture {};

TEST_F(DirTreeTest, InsertLookupAndConflicts) {
    VPackDirTree tree;
    EXPECT_TRUE(tree.InsertFileToDir("A\\B.TXT", 3));
    EXPECT_EQ(tree.FindFileIndex("a\\b.txt"), 3);
    EXPECT_EQ(tree.FindFileIndex("a"), -1); // a directory

    MarkLog();
    EXPECT_FALSE(tree.InsertFileToDir("a\\b.txt\\c.txt", 4));
    EXPECT_TRUE(Logged("VFilePackage::InsertFileToDir(), Directory conflict:a\\b.txt\\c.txt"));
    EXPECT_EQ(tree.FindFileIndex("a\\b.txt\\c.txt"), -1);

    EXPECT_TRUE(tree.InsertFileToDir("x\\y", 1));
    EXPECT_TRUE(tree.InsertFileToDir("X/Y", 5));
    EXPECT_EQ(tree.FindFileIndex("x\\y"), 5);

    MarkLog();
    EXPECT_FALSE(tree.InsertFileToDir("a", 9)); // a directory of that name exists
    EXPECT_EQ(Log(), "");

    EXPECT_TRUE(tree.InsertFileToDir("\\\\", 2)); // no components: nothing inserted
    EXPECT_EQ(tree.FindFileIndex(""), -1);
}

TEST_F(DirTreeTest, ChildrenStaySortedAndRemovalKeepsDirectories) {
    VPackDirTree tree;
    for (const char* name : {"d\\c", "d\\a", "d\\B"})
        ASSERT_TRUE(tree.InsertFileToDir(name, 0));
    VPackDirTree::directory* d = tree.FindDirectory("D");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetCount(), 3);
    EXPECT_STREQ(d->GetItem(0)->GetName(), "a");
    EXPECT_STREQ(d->GetItem(1)->GetName(), "b");
    EXPECT_STREQ(d->GetItem(2)->GetName(), "c");
    EXPECT_EQ(d->GetItem(3), nullptr);
    EXPECT_EQ(d->GetItem(-1), nullptr);

    EXPECT_TRUE(tree.RemoveFileFromDir("d\\b"));
    EXPECT_FALSE(tree.RemoveFileFromDir("d\\b"));
    EXPECT_FALSE(tree.RemoveFileFromDir("d")); // a directory
    EXPECT_TRUE(tree.RemoveFileFromDir("d\\a"));
    EXPECT_TRUE(tree.RemoveFileFromDir("d\\c"));
    EXPECT_NE(tree.FindDirectory("d"), nullptr); // empty, still there
    EXPECT_EQ(tree.FindFileIndex("d"), -1);
    EXPECT_EQ(tree.FindDirectory("d\\c"), nullptr);
    EXPECT_EQ(tree.FindDirectory(""), &tree.Root());
}

TEST_F(DirTreeTest, ManyNamesInRandomOrder) {
    VPackDirTree tree;
    const Bytes order = NoiseBytes(500, 17);
    for (int i = 0; i < 500; ++i) {
        const std::string name = "dir" + std::to_string(order[i] % 7) + "\\f" + std::to_string(i);
        ASSERT_TRUE(tree.InsertFileToDir(name.c_str(), i));
    }
    for (int i = 0; i < 500; ++i) {
        const std::string name = "DIR" + std::to_string(order[i] % 7) + "/F" + std::to_string(i);
        char prepared[260];
        std::strcpy(prepared, name.c_str());
        NormalizeFileName(prepared);
        ASSERT_EQ(tree.FindFileIndex(prepared), i);
    }
}

TEST(PackLowerName, OnlyAsciiCapitalsFold) {
    char text[] = "Data\\MODELS\\\x81\x41x\xC4Z";
    VPackLowerName(text);
    EXPECT_STREQ(text, "data\\models\\\x81\x61x\xC4z");
}
