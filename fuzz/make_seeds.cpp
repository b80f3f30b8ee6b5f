// Writes the generated seed corpora of the fuzz targets into <out>/<target>/: packages of
// both kinds of content made by VFilePackage (plain, scrambled, compressed, edited, empty),
// region files of every version written by Region::Save from the sample, script texts and
// path texts. Usage: make_seeds <samples dir> <out dir>. Exit status 1 on a failure.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/vfilepackage.h"
#include "region/region.h"
#include "region/regionjson.h"

namespace fs = std::filesystem;

namespace {

bool g_failed = false;

void Expect(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "make_seeds: %s failed\n", what);
        g_failed = true;
    }
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

void MakePackage(const fs::path& path, bool scrambled, bool compress, int files, bool edit) {
    VFilePackage pack;
    Expect(pack.Open(path.c_str(), "", PACK_CREATE_NEW, scrambled), "create");
    for (int i = 0; i < files; ++i) {
        const std::string name = "dir" + std::to_string(i % 3) + "\\file" + std::to_string(i) +
                                 (i % 2 ? ".txt" : ".bin");
        std::string data(size_t(i * 37 + 1), char('a' + i % 26));
        for (size_t k = 0; k < data.size(); k += 7)
            data[k] = char(k * 13);
        Expect(pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), compress),
               "append");
    }
    if (edit && files > 1) {
        Expect(pack.Close(), "close");
        Expect(pack.Open(path.c_str(), "", PACK_OPEN_EXISTING, scrambled), "reopen");
        Expect(pack.ReplaceFile("dir0\\file0.bin", "replaced", 8, false), "replace");
        Expect(pack.RemoveFile("dir1\\file1.txt"), "remove");
    }
    Expect(pack.Close(), "close");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <samples dir> <out dir>\n");
        return 2;
    }
    const fs::path samples = argv[1];
    const fs::path out = argv[2];
    for (const char* t : {"fuzz_package", "fuzz_packgame", "fuzz_package_edit", "fuzz_journal",
                          "fuzz_region_load", "fuzz_region_reference", "fuzz_wscriptfile",
                          "fuzz_scriptfile", "fuzz_paths", "fuzz_zwregion_fromjson"})
        fs::create_directories(out / t);

    // Packages, for both package targets.
    const fs::path pk = out / "fuzz_package";
    MakePackage(pk / "empty.pck", false, false, 0, false);
    MakePackage(pk / "raw.pck", false, false, 3, false);
    MakePackage(pk / "zlib.pck", false, true, 5, false);
    MakePackage(pk / "scrambled.pck", true, true, 4, false);
    MakePackage(pk / "edited.pck", false, true, 6, true);
    MakePackage(pk / "edited-scrambled.pck", true, false, 4, true);
    std::error_code ec;
    fs::copy_file(samples / "sample.pck", pk / "sample.pck", fs::copy_options::overwrite_existing,
                  ec);
    for (const auto& f : fs::directory_iterator(pk))
        fs::copy_file(f.path(), out / "fuzz_packgame" / f.path().filename(),
                      fs::copy_options::overwrite_existing);

    // Edit scripts: scrambling byte, then operations (see fuzz_package_edit.cpp).
    const fs::path ed = out / "fuzz_package_edit";
    WriteText(ed / "append-close", std::string("\x00\x00\x05hello\x03\x03", 9));
    static const char mixed[] = "\x01\x80\x04"
                                "abcd\x10\x08\x04"
                                "wxyz\x01\x81\x02"
                                "zz\x05\x03\x0a\x0b\x03\x00";
    WriteText(ed / "mixed", std::string(mixed, sizeof(mixed) - 1));

    // Journals: what an edit of a package in the older layout (a package made here, its size
    // header's tags cleared) leaves beside it, whole (choice 0) and to be made whole (1).
    const fs::path jn = out / "fuzz_journal";
    const fs::path older = jn / "older.pck";
    MakePackage(older, false, true, 3, false);
    {
        std::fstream f(older, std::ios::binary | std::ios::in | std::ios::out);
        f.write("\0\0\0\0\0\0\0\0\0\0\0\0", 12);
    }
    VFilePackage* edit = new VFilePackage;
    Expect(edit->Open(older.c_str(), "", PACK_OPEN_EXISTING, false), "open older");
    Expect(edit->AppendFile("new.txt", "new", 3, false), "append to older");
    std::ifstream in(older.string() + "-journal", std::ios::binary);
    const std::string journal((std::istreambuf_iterator<char>(in)), {});
    Expect(!journal.empty(), "journal");
    WriteText(jn / "whole", std::string(1, '\0') + journal);
    WriteText(jn / "made-whole", std::string(1, '\1') + journal);
    delete edit; // dropped while open, as a killed editor leaves it
    fs::remove(older, ec);
    fs::remove(older.string() + "-journal", ec);

    // Region files: the sample, and what Save writes of it in every version.
    const fs::path rg = out / "fuzz_region_load";
    fs::copy_file(samples / "region.clt", rg / "sample.clt", fs::copy_options::overwrite_existing);
    Region doc;
    Expect(doc.Load((samples / "region.clt").c_str()), "load sample");
    for (int v = Region::MIN_VERSION; v <= Region::MAX_VERSION; ++v)
        doc.Save((rg / ("v" + std::to_string(v) + ".clt")).c_str(), v); // v1 cannot hold boxes
    WriteText(rg / "small.clt",
              Utf16("version 8 0\r\n[region] \"a b\" 0 2\r\n1 2 3\r\n4,5;6\r\n"
                    "[trans] 1 2 3 4 5\r\n1 1 1\r\n2 2 2\r\n3 3 3\r\n"
                    "[GuildBuilding] 1 2 3 /* c */\r\n1 1 1\r\n2 2 2\r\n3 3 3 // end\r\n"));
    WriteText(rg / "v1.txt", Utf16("version 1\r\n(quoted name) 1 1\r\n0 0 0\r\n"));

    for (const auto& f : fs::directory_iterator(rg))
        fs::copy_file(f.path(), out / "fuzz_region_reference" / f.path().filename(),
                      fs::copy_options::overwrite_existing);

    // JSON documents for from-json: a version byte, then the text (the sample as dump --json
    // prints it, the bare document, and small hand-written ones).
    const fs::path js = out / "fuzz_zwregion_fromjson";
    WriteText(js / "dump", "\x07" + DumpJson(LoadResultToJson(doc, true)));
    WriteText(js / "document", "\x03" + DumpJson(DocumentToJson(doc, 8)));
    WriteText(js / "small", std::string("\x01") + R"({"headerValue": 0, "regions": [{"name": "a b",
        "type": 1, "points": [[1, 2, 3], [-0.0, 1e-45, 3.4028235e+38]]}], "transportBoxes":
        [{"valueA": 4, "vectorA": [1, 2, 3], "vectorB": [4, 5, 6], "vectorC": [7, 8, 9]}],
        "guildBuildings": [{"valueA": 1, "valueB": 2, "valueC": 3, "vectorA": [0, 0, 0],
        "vectorB": [0, 0, 0], "vectorC": [0, 0, 0]}]})");
    WriteText(js / "names", std::string("\x07") +
                                R"j({"regions": [{"name": "\"q\" (p)", "type": 0},
        {"name": "", "type": 0}, {"name": "//x", "type": 2}]})j");

    // Script texts: the wide target takes four choice bytes first.
    for (const auto& f : fs::directory_iterator(rg)) {
        std::ifstream in(f.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        WriteText(out / "fuzz_wscriptfile" / f.path().filename(), "\x5a\x3c\x11\x07" + text);
    }
    WriteText(out / "fuzz_scriptfile" / "tokens.txt",
              std::string("\x13\x57\x9b\xdf") +
                  "version 8\n// comment\n\"quoted token\" (paren token) a,b;c\n/* block\n*/ end");
    WriteText(out / "fuzz_scriptfile" / "unterminated.txt", std::string("\x01\x02\x03\x04\"open"));

    // Path texts: two length-prefixed texts and a size choice.
    const fs::path pa = out / "fuzz_paths";
    auto pathSeed = [&](const char* file, const std::string& a, const std::string& b) {
        std::string s;
        s.push_back(char(a.size()));
        s.push_back(0);
        s += a;
        s.push_back(char(b.size()));
        s.push_back(0);
        s += b;
        s.push_back(20);
        WriteText(pa / file, s);
    };
    pathSeed("plain", "data\\models\\x.pck", "data");
    pathSeed("slashes", ".//a//b\\\\c.txt  ", "/base/dir/");
    pathSeed("server", "\\\\server\\share\\f", "C:\\base");
    pathSeed("dots", ".\\.\\a\\.\\b", ".\\");
    return g_failed ? 1 : 0;
}
