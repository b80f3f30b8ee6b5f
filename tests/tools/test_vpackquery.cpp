// vpack diff, which and dupes run as programs on packages built in a temporary folder: what
// each reports (text and JSON) and its exit status.
#include <nlohmann/json.hpp>

#include <set>

#include "vpackrun.h"

using nlohmann::json;
using namespace vpacktest;

namespace {

// The names go into a set, so a comparison with it does not depend on the order in which vpack
// lists them.
std::set<std::string> Names(const json& list) {
    std::set<std::string> names;
    for (const json& e : list)
        names.insert(e["name"].get<std::string>());
    return names;
}

// Fixture for the read-only commands. Besides the package, Pack leaves its source folder in dir_
// under the name "tree-" plus the package, and WhichFollowsTheManagersOrder takes a file from
// there by that path.
class VpackQueryTest : public VpackTest {
protected:
    // Packs the given files, in this order, into `package` (stored, so sizes are known).
    void Pack(const std::string& package, const std::map<std::string, std::string>& files,
              bool reversed = false) {
        const fs::path tree = dir_ / ("tree-" + package);
        // A package may be packed again under the same name, as the diff cases do with other.pck,
        // so files of the previous tree must not stay behind.
        fs::remove_all(tree);
        std::vector<std::string> names;
        // A std::map iterates sorted by name: without `reversed`, a.txt is added before b.txt
        // whatever order the caller wrote.
        for (const auto& [name, text] : files) {
            WriteText(tree / name, text);
            names.push_back(name);
        }
        if (reversed) std::reverse(names.begin(), names.end());
        // create starts the package anew even when one exists at that path. ASSERT_EQ returns from
        // the function it stands in, so Pack has to be void, and a failure ends Pack rather than
        // the calling test.
        ASSERT_EQ(Vpack("create " + package).code, 0);
        // One run of add per file makes the order of `names` the order of the files in the
        // package. --as drops the tree folder from the stored name. The single quotes are for the
        // shell, so a name must not contain one itself.
        for (const std::string& name : names)
            ASSERT_EQ(Vpack("add --store " + package + " 'tree-" + package + "/" + name +
                            "' --as '" + name + "'")
                          .code,
                      0);
    }
};

TEST_F(VpackQueryTest, DiffReportsEveryKindOfChangeBothWays) {
    const std::map<std::string, std::string> base{
        {"a.txt", "one"}, {"b.txt", "two"}, {"c/d.txt", std::string(3000, 'x')}};
    Pack("base.pck", base);
    struct Case {
        const char* label;
        std::map<std::string, std::string> files;
        bool reversed;
        // Expected names for base.pck against other.pck, written with '\' as vpack reports them
        // even though the files are packed with '/'.
        std::set<std::string> added, removed, changed, moved;
    };
    // Replaces the file or adds it. A new e.txt sorts behind c/d.txt and so shifts nothing.
    auto with = [&](const std::string& name, const std::string& text) {
        auto files = base;
        files[name] = text;
        return files;
    };
    auto without = [&](const std::string& name) {
        auto files = base;
        files.erase(name);
        return files;
    };
    // A file moves when the bytes before it change in length. b.txt growing from 3 to 12 bytes, or
    // disappearing, shifts c\d.txt behind it, while "ONE" for "one" keeps the length and shifts
    // nothing. A changed file is not listed as moved as well. Reversing the order puts each of the
    // three files at another place.
    const Case cases[] = {
        {"same", base, false, {}, {}, {}, {}},
        {"same length, other bytes", with("a.txt", "ONE"), false, {}, {}, {"a.txt"}, {}},
        {"other length", with("b.txt", "two and more"), false, {}, {}, {"b.txt"}, {"c\\d.txt"}},
        {"added", with("e.txt", "new"), false, {"e.txt"}, {}, {}, {}},
        {"removed", without("b.txt"), false, {}, {"b.txt"}, {}, {"c\\d.txt"}},
        {"only moved", base, true, {}, {}, {}, {"a.txt", "b.txt", "c\\d.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Pack("other.pck", c.files, c.reversed);
        // Moves do not count as a difference: "only moved" lists three names and must still report
        // equal and exit with 0.
        const bool equal = c.added.empty() && c.removed.empty() && c.changed.empty();
        // Forward, then backward: what was added is removed and moves go the other way.
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "backward");
            const Outcome r = Vpack(forward ? "diff --json base.pck other.pck"
                                            : "diff --json other.pck base.pck");
            // The status tells the result: 0 for equal, 1 for different. 2 is left for errors, see
            // DiffOfAMissingPackageIsAnError.
            ASSERT_EQ(r.code, equal ? 0 : 1) << r.err;
            const json j = json::parse(r.out);
            EXPECT_EQ(j["equal"], equal);
            EXPECT_EQ(Names(j["added"]), forward ? c.added : c.removed);
            EXPECT_EQ(Names(j["removed"]), forward ? c.removed : c.added);
            EXPECT_EQ(Names(j["changed"]), c.changed);
            EXPECT_EQ(Names(j["moved"]), c.moved);
        }
    }

    // The loop left other.pck holding the reversed base, so it is packed again for the text
    // report.
    Pack("other.pck", with("b.txt", "two and more"));
    const Outcome text = Vpack("diff base.pck other.pck");
    EXPECT_EQ(text.code, 1);
    EXPECT_NE(text.out.find("changed  b.txt: length 3 -> 12, crc "), std::string::npos) << text.out;
    EXPECT_EQ(Vpack("diff base.pck base.pck").out, "");
}

TEST_F(VpackQueryTest, DiffOfAMissingPackageIsAnError) {
    Pack("base.pck", {{"a.txt", "one"}});
    // Either side may be the missing one. Status 2 keeps the error apart from a difference, and
    // standard output stays empty.
    for (const char* args : {"diff base.pck missing.pck", "diff missing.pck base.pck"}) {
        SCOPED_TRACE(args);
        const Outcome r = Vpack(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("missing.pck: cannot open: No such file or directory"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(VpackQueryTest, WhichFollowsTheManagersOrder) {
    // A localization package, a package for ui\ and one for ui\sub\ mounted after it: the
    // localization package overrides what it holds, the first folder that begins a name takes
    // it, and whatever else holds the name is hidden.
    Pack("loc.pck", {{"ui/a.txt", "localized"}});
    // Names in a package mounted for a folder are relative to it: a.txt here answers for ui\a.txt,
    // while loc.pck stores the full name.
    Pack("ui.pck", {{"a.txt", "ui a"}, {"b.txt", "ui b"}});
    Pack("sub.pck", {{"c.txt", "sub c"}, {"d.txt", "sub d"}});
    Pack("models.pck", {{"models/tree.ski", "tree"}, {"other/x.txt", "x"}});
    // Never mounted: it is packed just for its tree, which supplies the file for the next add.
    Pack("extra.pck", {{"sub/c.txt", "ui's own c"}});
    // ui.pck also holds sub\c.txt, so the name reaches it first.
    ASSERT_EQ(Vpack("add --store ui.pck tree-extra.pck/sub/c.txt --as sub/c.txt").code, 0);
    const std::string mounts =
        "--localization loc.pck --mount 'ui\\=ui.pck' --mount 'ui/sub/=sub.pck' "
        "--mount models.pck";
    struct Case {
        const char* name;
        const char* servedBy; // null: the disk
        bool localization;
        const char* folderOwner;
        std::set<std::string> hides, unreachable;
    };
    // For ui/sub/d.txt the first folder that fits is ui\, so ui.pck owns the name. It holds no
    // sub\d.txt, and the search ends at the disk without trying sub.pck, which is therefore
    // hidden. No folder takes other/x.txt, so models.pck counts as unreachable, not hidden.
    const Case cases[] = {
        {"ui/a.txt", "loc.pck", true, nullptr, {"ui.pck"}, {}},
        {"UI\\B.TXT", "ui.pck", false, nullptr, {}, {}},
        {"ui/sub/c.txt", "ui.pck", false, nullptr, {"sub.pck"}, {}},
        {"ui/sub/d.txt", nullptr, false, "ui.pck", {"sub.pck"}, {}},
        {"models/tree.ski", "models.pck", false, nullptr, {}, {}},
        {"other/x.txt", nullptr, false, nullptr, {}, {"models.pck"}},
        {"nothing.txt", nullptr, false, nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = Vpack("which --json " + mounts + " '" + c.name + "'");
        ASSERT_EQ(r.code, c.servedBy ? 0 : 1) << r.err;
        const json j = json::parse(r.out);
        ASSERT_EQ(j.size(), 1u);
        const json& a = j[0];
        // The pointer is tested first because a JSON string cannot be built from a null one; a
        // null expects JSON null.
        EXPECT_EQ(a["servedBy"], c.servedBy ? json(c.servedBy) : json(nullptr));
        EXPECT_EQ(a["localization"], c.localization);
        EXPECT_EQ(a["folderOwner"], c.folderOwner ? json(c.folderOwner) : json(nullptr));
        EXPECT_EQ(a["hides"].get<std::set<std::string>>(), c.hides);
        EXPECT_EQ(a["unreachableIn"].get<std::set<std::string>>(), c.unreachable);
    }

    // Without names, every stored name as the game asks for it, once each.
    const Outcome all = Vpack("which --json " + mounts);
    // Without names the status is 0, although ui\sub\d.txt and other\x.txt come from no package.
    ASSERT_EQ(all.code, 0) << all.err;
    // The mount's folder is put before each stored name. The four packages hold eight entries, but
    // ui\a.txt and ui\sub\c.txt occur twice, which leaves six names.
    EXPECT_EQ(Names(json::parse(all.out)),
              (std::set<std::string>{"models\\tree.ski", "other\\x.txt", "ui\\a.txt", "ui\\b.txt",
                                     "ui\\sub\\c.txt", "ui\\sub\\d.txt"}));
    const Outcome text = Vpack("which " + mounts + " ui/a.txt ui/sub/d.txt");
    // One name left to the disk is enough for status 1, though loc.pck serves the other.
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "ui\\a.txt: loc.pck (localization), hides ui.pck\n"
                        "ui\\sub\\d.txt: disk (ui.pck serves the folder but does not hold it), "
                        "hides sub.pck\n")
        << text.out;
}

TEST_F(VpackQueryTest, DupesFindsCopiesWithinAndAcrossPackages) {
    // Equal length but different bytes: `other` must not join the copies of `big`.
    const std::string big(5000, 'b'), other(5000, 'c');
    Pack("one.pck", {{"a.txt", big}, {"copy.txt", big}, {"small.txt", "abc"}, {"empty.txt", ""}});
    Pack("two.pck",
         {{"x/a.txt", big}, {"same-length.txt", other}, {"s.txt", "abc"}, {"empty.txt", ""}});
    const Outcome r = Vpack("dupes --json one.pck two.pck");
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // Keyed by length, which tells the expected sets apart because theirs differ, 5000 and 3.
    std::map<uint64_t, std::set<std::pair<std::string, std::string>>> sets;
    for (const json& set : j["sets"]) {
        auto& where = sets[set["length"].get<uint64_t>()];
        for (const json& c : set["copies"])
            where.insert({c["package"].get<std::string>(), c["name"].get<std::string>()});
        // One copy is kept, so three copies of 5000 bytes save 10000 and two of 3 bytes save 3.
        EXPECT_EQ(set["savedBytes"], set["length"].get<uint64_t>() * (set["copies"].size() - 1));
    }
    // Stored files: keeping one copy of each set saves the others' bytes; empty files and
    // contents of the same length that differ are no copies.
    using Where = std::set<std::pair<std::string, std::string>>;
    EXPECT_EQ(sets,
              (std::map<uint64_t, Where>{
                  {5000, {{"one.pck", "a.txt"}, {"one.pck", "copy.txt"}, {"two.pck", "x\\a.txt"}}},
                  {3, {{"one.pck", "small.txt"}, {"two.pck", "s.txt"}}}}));
    EXPECT_EQ(j["savedBytes"], 2 * 5000 + 3);

    const Outcome text = Vpack("dupes one.pck two.pck");
    EXPECT_NE(text.out.find("3 copies of 5000 bytes"), std::string::npos) << text.out;
    // The five copies are 3 + 2 and include the one kept in each set.
    EXPECT_NE(text.out.find("2 sets, 5 copies, 10003 stored bytes to save"), std::string::npos)
        << text.out;
    EXPECT_EQ(Vpack("dupes one.pck missing.pck").code, 2);
}

// A package given twice, by another path or a hard link, is counted once: its entries are
// not copies of themselves.
TEST_F(VpackQueryTest, DupesCountsAPackageGivenTwiceOnce) {
    Pack("one.pck", {{"a.txt", "same"}, {"b.txt", "other"}});
    // A hard link is a second name for the same file, so comparing paths, however normalized,
    // would not reveal it.
    fs::create_hard_link(dir_ / "one.pck", dir_ / "link.pck");
    for (const char* args : {"dupes --json one.pck ./one.pck", "dupes --json one.pck link.pck"}) {
        SCOPED_TRACE(args);
        const Outcome r = Vpack(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const json j = json::parse(r.out);
        // `j` is const, and reading a missing key of a const json is undefined, so the key is
        // checked first.
        ASSERT_TRUE(j.contains("sets")) << r.out;
        EXPECT_EQ(j["sets"].size(), 0u) << r.out;
        // The note goes to standard error, which leaves standard output as pure JSON for the parse
        // above. Giving a package twice is no error: the status stays 0.
        EXPECT_NE(r.err.find("again; it is counted once"), std::string::npos) << r.err;
    }
}

} // namespace
