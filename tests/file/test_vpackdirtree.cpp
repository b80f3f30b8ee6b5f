// Canonical names inside packages and the index of a package's names and folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/vpackdirtree.h"
#include "include/vpacknameindex.h"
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

// Every text of up to `longest` characters from `alphabet`, shortest first.
std::vector<std::string> TextsOver(const std::string& alphabet, size_t longest) {
    std::vector<std::string> texts = {""};
    for (size_t begin = 0, length = 0; length < longest; ++length) {
        const size_t end = texts.size();
        for (size_t i = begin; i < end; ++i)
            for (const char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    return texts;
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
    const std::vector<std::string> texts = TextsOver("a\\/. ", 5);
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
    const std::vector<std::string> texts = TextsOver("a\\/. ", 6);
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
    const std::vector<std::string> texts = TextsOver("a\\/. ", 5);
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

// An index over names the test keeps: entry i is names_[i].
class NameIndexTest : public PackFixture {
protected:
    static const char* NameOf(const void* context, int32_t index) {
        return static_cast<const std::vector<std::string>*>(context)->at(size_t(index)).c_str();
    }
    // Adds `name` as the next entry and indexes it.
    bool Insert(const std::string& name) {
        names_.push_back(name);
        return index_.Insert(int32_t(names_.size() - 1));
    }
    int32_t Last() const { return int32_t(names_.size() - 1); }
    // 5,000 names in 7 folders inserted, every third removed, all looked up.
    void ManyNamesInRandomOrder();

    std::vector<std::string> names_;
    VPackNameIndex index_{NameOf, &names_};
};

TEST_F(NameIndexTest, InsertLookupAndConflicts) {
    EXPECT_TRUE(Insert("A\\B.TXT"));
    EXPECT_EQ(index_.Find("a\\b.txt"), Last());
    EXPECT_EQ(index_.Find("a"), -1); // a directory

    MarkLog();
    EXPECT_FALSE(Insert("a\\b.txt\\c.txt"));
    EXPECT_TRUE(Logged("VFilePackage::InsertFileToDir(), Directory conflict:a\\b.txt\\c.txt"));
    EXPECT_EQ(index_.Find("a\\b.txt\\c.txt"), -1);

    EXPECT_TRUE(Insert("x\\y"));
    EXPECT_TRUE(Insert("X/Y")); // the same name: the file takes the new index
    EXPECT_EQ(index_.Find("x\\y"), Last());
    EXPECT_EQ(index_.Find("\\X//y\\"), Last()); // empty components do not count

    MarkLog();
    EXPECT_FALSE(Insert("a")); // a directory of that name exists
    EXPECT_EQ(Log(), "");

    EXPECT_TRUE(Insert("\\\\")); // no components: nothing inserted
    EXPECT_EQ(index_.Find(""), -1);
    EXPECT_EQ(index_.Find("\\"), -1);
}

TEST_F(NameIndexTest, RemovalKeepsDirectories) {
    for (const char* name : {"d\\c", "d\\a", "d\\B"})
        ASSERT_TRUE(Insert(name));
    EXPECT_EQ(index_.Find("D\\b"), 2);

    EXPECT_TRUE(index_.Remove("d\\b"));
    EXPECT_FALSE(index_.Remove("d\\b"));
    EXPECT_FALSE(index_.Remove("d")); // a directory
    EXPECT_EQ(index_.Find("d\\b"), -1);
    EXPECT_EQ(index_.Find("d\\a"), 1);
    EXPECT_TRUE(index_.Remove("d\\a"));
    EXPECT_TRUE(index_.Remove("d\\c"));
    EXPECT_EQ(index_.Find("d"), -1);
    // Empty, the directory is still there: a file of its name is refused, one beneath it not.
    EXPECT_FALSE(Insert("d"));
    EXPECT_TRUE(Insert("d\\e"));
    EXPECT_EQ(index_.Find("d\\e"), Last());
}

// Grown from empty, and from a table made for fewer names than come (its size no power of
// two), with removals between the names.
TEST_F(NameIndexTest, ManyNamesInRandomOrderAndAfterGrowing) {
    for (const uint32_t reserved : {0u, 3000u}) {
        SCOPED_TRACE(reserved);
        names_.clear();
        index_.Clear();
        ASSERT_TRUE(index_.Reserve(reserved));
        ManyNamesInRandomOrder();
    }
}

void NameIndexTest::ManyNamesInRandomOrder() {
    const Bytes order = NoiseBytes(5000, 17);
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "dir" + std::to_string(order[i] % 7) + "\\f" + std::to_string(i);
        ASSERT_TRUE(Insert(name));
    }
    for (int i = 0; i < 5000; i += 3)
        ASSERT_TRUE(index_.Remove(names_[size_t(i)].c_str()));
    for (int i = 0; i < 5000; ++i) {
        const std::string name = "DIR" + std::to_string(order[i] % 7) + "/F" + std::to_string(i);
        char prepared[260];
        std::strcpy(prepared, name.c_str());
        NormalizeFileName(prepared);
        ASSERT_EQ(index_.Find(prepared), i % 3 == 0 ? -1 : i) << name;
    }
    EXPECT_EQ(index_.Find("dir3"), -1);
    EXPECT_EQ(index_.Find("dir3\\f"), -1);
}

// The key of a name spelled out plainly: its first 259 characters, split at '/' and '\\', the
// empty components dropped, 'A'..'Z' lowered, joined by '\\'.
std::string KeyByRule(const std::string& name) {
    std::string key, component;
    for (const char ch : name.substr(0, 259) + "\\") {
        if (ch == '/' || ch == '\\') {
            if (!component.empty()) key += (key.empty() ? "" : "\\") + component;
            component.clear();
        } else {
            component += ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
        }
    }
    return key;
}

// Names of up to five characters the keys look at, after prefixes that move them across the
// blocks the index reads and across the cut at 259 characters, stored with the text at the
// start of a page, across the end of one or ending at it: each is found by its plain key and
// by itself at each of those places, and the folder above it is one.
TEST_F(NameIndexTest, EverySpellingAnywhereFindsItsKey) {
    const std::vector<std::string> texts = TextsOver("aB\\/", 5);
    const std::string prefixes[] = {"", "abcdefghijklm", "abcdefghijklmno\\",
                                    std::string(255, 'x')};
    // The stored names in the first two pages, the names looked up in the next two.
    char* pages = static_cast<char*>(std::aligned_alloc(4096, 4 * 4096));
    ASSERT_NE(pages, nullptr);
    char* const asked = pages + 2 * 4096;
    const char* stored[2] = {};
    const VPackNameIndex::NameOf nameOf = [](const void* context, int32_t index) {
        return static_cast<const char* const*>(context)[index];
    };
    int checked = 0;
    for (const std::string& prefix : prefixes) {
        for (const std::string& tail : texts) {
            const std::string name = prefix + tail;
            const std::string key = KeyByRule(name);
            const size_t folder = key.rfind('\\');
            const std::string above = folder == std::string::npos ? "" : key.substr(0, folder);
            const int32_t want = key.empty() ? -1 : 0;
            const size_t starts[] = {4096, 4096 - 8, 4096 - name.size() - 1};
            for (const size_t at : starts) {
                std::memcpy(pages + at, name.c_str(), name.size() + 1);
                stored[0] = pages + at;
                stored[1] = above.c_str();
                VPackNameIndex index{nameOf, stored};
                ASSERT_TRUE(index.Insert(0));
                std::vector<int32_t> found, wanted;
                for (const size_t from : starts) {
                    std::memcpy(asked + from, name.c_str(), name.size() + 1);
                    found.push_back(index.Find(asked + from));
                    wanted.push_back(want);
                }
                found.push_back(index.Find(key.c_str()));
                wanted.push_back(want);
                if (key.size() < 259) {
                    found.push_back(index.Find((key + "a").c_str()));
                    wanted.push_back(-1);
                }
                if (!above.empty()) {
                    found.push_back(index.Find(above.c_str()));
                    found.push_back(index.Insert(1) ? 1 : -1); // a folder: no file of its name
                    wanted.insert(wanted.end(), {-1, -1});
                }
                if (found != wanted) {
                    ADD_FAILURE() << "[" << name << "] stored at " << at;
                    std::free(pages);
                    return;
                }
                ++checked;
            }
        }
    }
    std::free(pages);
    EXPECT_EQ(checked, 4 * 1365 * 3);
}

// Two names of one length whose hashes agree in every bit their cells keep and in the start of
// their probes: the text tells them apart.
TEST_F(NameIndexTest, CellsAlikeButForTheText) {
    ASSERT_TRUE(Insert("n0008646\\same.txt"));
    ASSERT_TRUE(Insert("n0016411\\same.txt"));
    EXPECT_EQ(index_.Find("n0008646\\same.txt"), 0);
    EXPECT_EQ(index_.Find("N0016411/SAME.TXT"), 1);
    EXPECT_TRUE(index_.Remove("n0008646\\same.txt"));
    EXPECT_EQ(index_.Find("n0016411\\same.txt"), 1);
    EXPECT_EQ(index_.Find("n0008646\\same.txt"), -1);
}

// Tables of several megabytes, made for many names and grown from one another, keep what was
// inserted; cleared, the index starts again.
TEST_F(NameIndexTest, LargeTablesKeepTheirNames) {
    ASSERT_TRUE(index_.Reserve(300000));
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(Insert("big\\f" + std::to_string(i)));
    ASSERT_TRUE(index_.Reserve(1000000));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(index_.Find(("BIG/F" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(index_.Find("big"), -1);
    index_.Clear();
    EXPECT_EQ(index_.Find("big\\f1"), -1);
    EXPECT_TRUE(Insert("big\\f1"));
    EXPECT_EQ(index_.Find("big\\f1"), Last());
}

// Room for more names than a table the memory manager can give (2^29 cells of 8 bytes) is
// refused, and the index stays usable.
TEST_F(NameIndexTest, RoomBeyondTheLargestTableIsRefused) {
    EXPECT_FALSE(index_.Reserve(uint32_t{1} << 28));
    EXPECT_TRUE(Insert("a\\b"));
    EXPECT_EQ(index_.Find("a\\b"), 0);
}

TEST(PackLowerName, OnlyAsciiCapitalsFold) {
    char text[] = "Data\\MODELS\\\x81\x41x\xC4Z";
    VPackLowerName(text);
    EXPECT_STREQ(text, "data\\models\\\x81\x61x\xC4z");
}
