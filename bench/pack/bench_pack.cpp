// Package benchmarks over a generated corpus of about 20,000 files (text and binary, 100 bytes to
// 1 MiB, about 300 MB). Ours is the game package reading a compressed package; the peers read
// the same files from a zip at level 1 through libzip and through PhysFS; the limit is zlib's
// uncompress over the package's own streams held in memory. The _threads cases set vpack's
// threaded build and read against their one-thread paths (wall time).
#include "include/vfilepackage.h"
#include "include/vfilepackgame.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#ifdef ZW_HAVE_LIBZIP
#include <zip.h>
#endif
#ifdef ZW_HAVE_PHYSFS
#include <physfs.h>
#endif

#include "vpackcommands.h"
#include "vpackjobs.h"
#include "vpacksession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#if ZW_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace fs = std::filesystem;

namespace {

// The number is part of the cached corpus: WriteTree compares only the stamp, so changing it
// without a new stamp leaves the old tree and zips in use. The benchmark names in Register spell
// it out as well.
constexpr int kCorpusFiles = 20000;
// Entry names pad the index to six digits. As with kCorpusFiles, a change needs a new stamp,
// because many.zip is reused for as long as it exists.
constexpr int kManyEntries = 100000;
// The files of the extract cases: the first of the corpus.
constexpr int kExtractFiles = 5000;
// Upper bound of every corpus file, 1,048,576 bytes. The read benchmarks allocate one buffer of
// this size and pass it as the capacity for each file, so CorpusList must never produce a larger
// one.
constexpr uint32_t kMaxFile = 1u << 20;
// Bump when the generator changes so that a cached corpus is made again.
constexpr const char* kCorpusStamp = "corpus v1";

// SplitMix64: the state moves by a fixed odd constant and the output is a mix of it. It uses
// 64-bit integer arithmetic only, so a seed gives the same sequence everywhere, which is what lets
// files be generated independently and reproduced.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and divides by 2^53, so the result is exactly representable in a
    // double and lies in [0, 1), never 1 itself.
    double Unit() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
};

// One generated file. The index of an element in the corpus list also selects its contents, so the
// list must not be reordered or filtered before WriteTree has used it.
struct CorpusFile {
    std::string name;     // '/'-separated, relative to the tree
    std::string packName; // the same with backslashes, as stored in a package
    uint32_t size = 0;
};

// The first 40 entries also go into file names (CorpusList takes i % 40), so they must stay plain
// words; the 16 after them, with signs such as "=" and "{", appear in text contents only. An edit
// here changes the corpus and needs a new stamp.
const char* const kWords[] = {
    "region", "model",  "texture", "shader", "terrain", "water",   "guild",    "sword",
    "portal", "spawn",  "monster", "quest",  "reward",  "level",   "item",     "skill",
    "effect", "sound",  "volume",  "camera", "light",   "shadow",  "bone",     "frame",
    "anim",   "idle",   "walk",    "run",    "attack",  "defend",  "market",   "castle",
    "forest", "desert", "snow",    "bridge", "tower",   "village", "merchant", "dragon",
    "=",      "{",      "}",       ";",      "0.5",     "1",       "128",      "true",
    "false",  "name",   "type",    "id",     "pos",     "rot",     "scale",    "color",
};

// Appends whole words until the size is reached and then cuts. One step adds at most 14 bytes (an
// 8-letter word, 4 digits and a line end), so the 32 spare bytes reserved rule out a reallocation.
std::string MakeText(Rng& rng, uint32_t size) {
    std::string out;
    out.reserve(size + 32);
    int column = 0;
    while (out.size() < size) {
        const char* w = kWords[rng.Next() % (sizeof(kWords) / sizeof(kWords[0]))];
        out += w;
        if (rng.Next() % 4 == 0) out += std::to_string(rng.Next() % 10000);
        // The limit is drawn again for each word, so a line ends after 8 words at the earliest and
        // 15 at the latest. The draw takes place whether or not the line ends, which keeps the
        // sequence of random numbers fixed.
        if (++column >= 8 + static_cast<int>(rng.Next() % 8)) {
            out += "\r\n";
            column = 0;
        } else {
            out += ' ';
        }
    }
    // Cuts the overshoot, possibly in the middle of a word or between the two bytes of a line end,
    // so that the file has exactly the size listed for it.
    out.resize(size);
    return out;
}

// Mesh-like records: slowly changing 16-bit values with noise, which deflate shrinks a little.
std::string MakeMesh(Rng& rng, uint32_t size) {
    // Zero filled first because the loop writes whole pairs only: for size 5 it writes bytes 0 to
    // 3 and byte 4 stays zero.
    std::string out(size, '\0');
    // Four independent running values, written in turn, so each one comes back every 8 bytes.
    int16_t v[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        int16_t& c = v[(i / 2) % 4];
        // Moves the value by -4 to 4: the remainder is 0 to 8, less 4. The sum is computed as int
        // and then narrowed to 16 bits.
        c = static_cast<int16_t>(c + static_cast<int>(rng.Next() % 9) - 4);
        std::memcpy(&out[i], &c, 2);
    }
    return out;
}

// Evenly distributed bytes, which deflate cannot shrink. They put already dense data into the
// corpus, so readers also meet entries with no gain from compression.
std::string MakeRandom(Rng& rng, uint32_t size) {
    std::string out(size, '\0');
    for (uint32_t i = 0; i < size; i += 8) {
        const uint64_t r = rng.Next();
        // The last step copies only what is left: size 13 takes 8 bytes and then 5.
        std::memcpy(&out[i], &r, size - i < 8 ? size - i : 8);
    }
    return out;
}

std::string Contents(uint32_t index, uint32_t size) {
    // The seed depends on the index alone, so a file's bytes do not change with the order of
    // generation or with the other files; size only decides how many of them are produced.
    Rng rng{0x5EEDull * 1000003u + index};
    switch (index % 10) {
    // Of every ten files six are text, three mesh-like and one random. The remainder also picks
    // the extension in CorpusList, so .txt to .lst hold text, .ski, .mdl and .anm hold records,
    // and .dds holds random bytes. Keep the two in step.
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return MakeText(rng, size);
    case 6:
    case 7:
    case 8:
        return MakeMesh(rng, size);
    default:
        return MakeRandom(rng, size);
    }
}

// Builds names and sizes from a fixed seed without touching the disk, so each call returns the
// same list. NamesOnly relies on this to get the corpus names without the corpus.
std::vector<CorpusFile> CorpusList() {
    static const char* const kTops[] = {"models", "gfx",   "sound",   "maps",    "scripts",
                                        "ui",     "fonts", "terrain", "effects", "configs"};
    static const char* const kExts[] = {".txt", ".ini", ".lua", ".xml", ".cfg",
                                        ".lst", ".ski", ".mdl", ".anm", ".dds"};
    std::vector<CorpusFile> files;
    files.reserve(kCorpusFiles);
    Rng rng{42};
    for (int i = 0; i < kCorpusFiles; ++i) {
        CorpusFile f;
        // Mostly small files with a tail of large ones: about 300 MB in all.
        double u = rng.Unit();
        // The first two files pin the extremes, 100 bytes and 1 MiB. About one file in a hundred
        // of the rest follows 65536 * 16^u, from 64 KiB up to 1 MiB, and the others 100 * 800^u,
        // from 100 to 80,000 bytes. With u = 0.5 that gives 262,144 and 2,828 bytes. On average
        // the small files add up to about 237 MB and the tail to about 71 MB.
        if (i == 0)
            f.size = 100;
        else if (i == 1)
            f.size = kMaxFile;
        else if (rng.Next() % 100 == 0)
            f.size = static_cast<uint32_t>(65536.0 * std::pow(16.0, u));
        else
            f.size = static_cast<uint32_t>(100.0 * std::pow(800.0, u));
        // With u below 1 both formulas already stay under the limit; this holds the bound the read
        // buffers depend on if their constants change.
        if (f.size > kMaxFile) f.size = kMaxFile;
        char name[128];
        // For i = 123 this gives "maps/set12/shader_00123.xml". The folder depends on i % 500, so
        // there are 500 folders of 40 files each, and the index in the name keeps names unique.
        std::snprintf(name, sizeof(name), "%s/set%02d/%s_%05d%s", kTops[i % 10], (i / 10) % 50,
                      kWords[i % 40], i, kExts[i % 10]);
        f.name = name;
        f.packName = name;
        for (char& c : f.packName)
            if (c == '/') c = '\\';
        files.push_back(f);
    }
    return files;
}

// Opens at the end so that tellg gives the size, then rewinds and reads everything in one call.
// Returns false when the file does not open or yields fewer bytes than expected; an empty file
// succeeds with an empty string.
bool ReadWhole(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    out->resize(size_t(in.tellg()));
    in.seekg(0);
    return bool(in.read(out->data(), std::streamsize(out->size())));
}

// State shared by all timed benchmarks, filled once by TheCorpus. The paths and names may be set
// while a build has failed, so use them only after checking ok, as Ready does.
struct Corpus {
    fs::path dir;
    fs::path tree;
    std::vector<CorpusFile> files;
    std::string pck;        // the corpus packed compressed
    std::string zip;        // the corpus zipped at level 1
    std::string manyPck;    // 100,000 small entries
    std::string extractPck; // the first kExtractFiles files, compressed
    std::string manyZip;
    // In package form, with backslashes. BuildPackage is handed pointers into these strings, so
    // the list must be complete before packing starts.
    std::vector<std::string> manyNames;
    bool ok = false;
};

bool WriteTree(Corpus& c) {
    std::string stamp;
    // A matching stamp is taken as proof that the whole tree is there; the files themselves are
    // not checked.
    if (ReadWhole((c.dir / "stamp").string(), &stamp) && stamp == kCorpusStamp) return true;
    std::error_code ec;
    fs::remove_all(c.tree, ec);
    fs::remove(c.dir / "corpus.zip", ec); // made from the old tree
    fs::remove(c.dir / "many.zip", ec);
    for (size_t i = 0; i < c.files.size(); ++i) {
        const fs::path p = c.tree / c.files[i].name;
        // The error code is not looked at here: without its folder the file below cannot be
        // opened, and the stream check reports that.
        fs::create_directories(p.parent_path(), ec);
        const std::string data = Contents(static_cast<uint32_t>(i), c.files[i].size);
        std::ofstream out(p, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    // Written last, after every file. A run that stops halfway leaves no matching stamp, so the
    // next one removes the tree and starts again.
    std::ofstream(c.dir / "stamp") << kCorpusStamp;
    return true;
}

// Packs `count` files into a new package with compression; names in package form.
template <class Source> bool BuildPackage(const std::string& path, size_t count, Source source) {
    VFilePackage pack;
    if (!pack.Open(path.c_str(), "", PACK_CREATE_NEW, false)) return false;
    std::string data;
    for (size_t i = 0; i < count; ++i) {
        // The source fills data and returns the entry name, or null to give up. The name must stay
        // valid until AppendFile returns. The string is passed again for each file, so its
        // capacity is reused and the source must replace the old contents.
        const char* name = source(i, &data);
        if (!name || !pack.AppendFile(name, reinterpret_cast<uint8_t*>(data.data()),
                                      static_cast<uint32_t>(data.size()), true)) {
            pack.Close();
            return false;
        }
    }
    // The result of Close counts too: a package that fails to close is a failed build.
    return pack.Close();
}

#ifdef ZW_HAVE_LIBZIP
// The source here has two parts: a call that returns a zip_source_t for entry i, and name(i) for
// its name with forward slashes. It is taken by value, so whatever the copy holds lives until
// zip_close has returned.
template <class Source> bool BuildZip(const std::string& path, size_t count, Source source) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    for (size_t i = 0; i < count; ++i) {
        zip_source_t* src = source(za, i);
        const zip_int64_t idx = src ? zip_file_add(za, source.name(i), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0 || zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1) < 0) {
            // libzip takes over the source only when zip_file_add succeeds. If adding failed it is
            // still ours to free; if only setting the compression failed, it belongs to the
            // archive and zip_discard releases it, so freeing it here would free it twice.
            if (src && idx < 0) zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    // The entries are read, compressed and written at this point; the loop above only registers
    // them. Data behind the sources has to stay alive until then.
    return zip_close(za) == 0;
}
#endif

// The corpus files in tree order, read from the tree for BuildPackage.
struct TreeFiles {
    const Corpus& c;
    // A file that cannot be read gives null, which makes BuildPackage stop and report failure
    // instead of packing an empty entry.
    const char* operator()(size_t i, std::string* data) const {
        return ReadWhole((c.tree / c.files[i].name).string(), data) ? c.files[i].packName.c_str()
                                                                    : nullptr;
    }
};

#ifdef ZW_HAVE_LIBZIP
// The same files for BuildZip, added from the tree by libzip itself.
struct TreeSource {
    const Corpus& c;
    zip_source_t* operator()(zip_t* za, size_t i) {
        // Start 0 and length -1 mean the whole file.
        return zip_source_file(za, (c.tree / c.files[i].name).c_str(), 0, -1);
    }
    const char* name(size_t i) { return c.files[i].name.c_str(); }
};
#endif

// Each entry has 100 to 299 bytes, about 20 MB over all entries. The text depends on i alone, so
// the package and the zip get identical contents although each generates them separately.
std::string ManyContents(size_t i) {
    Rng rng{0xABCDull + i};
    return MakeText(rng, 100 + static_cast<uint32_t>(i % 200));
}

// Builds the corpus on the first call and returns the same object afterwards. Benchmarks make that
// call through Ready before their timed loop, so generation is not measured. The made flag is a
// plain bool, so the first call must come from a single thread.
Corpus& TheCorpus() {
    static Corpus c;
    static bool made = false;
    if (made) return c;
    // Set before the work, so a failed build is not tried again by each benchmark; later calls
    // return at once with ok still false.
    made = true;
    c.dir = ZW_PACK_CORPUS_DIR;
    c.tree = c.dir / "tree";
    std::error_code ec;
    fs::create_directories(c.dir, ec);
    c.files = CorpusList();
    std::fprintf(stderr, "pack corpus in %s\n", c.dir.c_str());
    if (!WriteTree(c)) return c;
    c.pck = (c.dir / "corpus.pck").string();
    c.manyPck = (c.dir / "many.pck").string();
    for (int i = 0; i < kManyEntries; ++i) {
        char name[64];
        // For i = 1234 this gives data\d234\entry_001234.txt: 500 folders with 200 entries each.
        std::snprintf(name, sizeof(name), "data\\d%03d\\entry_%06d.txt", i % 500, i);
        c.manyNames.push_back(name);
    }
    c.extractPck = (c.dir / "extract.pck").string();
    // The three builds run in order and stop at the first failure. The extract package takes its
    // files from the front of the same list, so kExtractFiles must not exceed the number of corpus
    // files.
    const bool packed =
        BuildPackage(c.pck, c.files.size(), TreeFiles{c}) &&
        BuildPackage(c.extractPck, kExtractFiles, TreeFiles{c}) &&
        BuildPackage(c.manyPck, c.manyNames.size(), [&](size_t i, std::string* data) {
            *data = ManyContents(i);
            return c.manyNames[i].c_str();
        });
    if (!packed) {
        std::fprintf(stderr, "pack corpus: could not build the packages\n");
        return c;
    }
#ifdef ZW_HAVE_LIBZIP
    c.zip = (c.dir / "corpus.zip").string();
    c.manyZip = (c.dir / "many.zip").string();
    struct ManySource {
        Corpus& c;
        std::vector<std::string> names;
        // Owns the bytes behind every zip source. zip_source_buffer is told not to take ownership
        // (last argument 0) and libzip reads the buffers only in zip_close, so all the strings
        // must stay in place until then.
        std::vector<std::string> keep;
        zip_source_t* operator()(zip_t* za, size_t i) {
            keep[i] = ManyContents(i);
            return zip_source_buffer(za, keep[i].data(), keep[i].size(), 0);
        }
        const char* name(size_t i) { return names[i].c_str(); }
    };
    // keep gets its full length here and is never grown: growing it would move the strings, and
    // short ones hold their bytes inside the string object.
    ManySource many{c, {}, std::vector<std::string>(c.manyNames.size())};
    // Copied by value on purpose, since the slashes are changed in place and manyNames must keep
    // its backslashes for the package.
    for (std::string n : c.manyNames) {
        for (char& ch : n)
            if (ch == '\\') ch = '/';
        many.names.push_back(n);
    }
    // The zips depend on the tree and libzip only, so they are kept with the tree; the
    // packages are made afresh on every run from the package code being measured.
    std::error_code ec2;
    // An existence check that fails with an error also reads as missing, so the zip is then built.
    if ((!fs::exists(c.zip, ec2) && !BuildZip(c.zip, c.files.size(), TreeSource{c})) ||
        (!fs::exists(c.manyZip, ec2) && !BuildZip(c.manyZip, c.manyNames.size(), many))) {
        std::fprintf(stderr, "pack corpus: could not build the zips\n");
        return c;
    }
#endif
    // Reached only when the tree, the packages and, with libzip, both zips are in place.
    c.ok = true;
    return c;
}

// Every timed benchmark passes through here before its loop, directly or through a helper. On
// false the state is already marked as skipped, so the caller only has to return.
bool Ready(benchmark::State& state) {
    if (TheCorpus().ok) return true;
    state.SkipWithError("corpus not available");
    return false;
}

// Opens the corpus package for a benchmark; false (the benchmark skipped) when the corpus is
// missing or the package does not open.
bool OpenCorpusPackage(benchmark::State& state, VFilePackGame& pack) {
    if (!Ready(state)) return false;
    if (pack.Open(TheCorpus().pck.c_str(), "", 0, false)) return true;
    state.SkipWithError("open failed");
    return false;
}

#ifdef ZW_HAVE_LIBZIP
// Opens the corpus zip for a benchmark; null (the benchmark skipped) as OpenCorpusPackage.
zip_t* OpenCorpusZip(benchmark::State& state) {
    // The caller owns the handle and ends it with zip_discard, as nothing is to be written back.
    if (!Ready(state)) return nullptr;
    int err = 0;
    zip_t* za = zip_open(TheCorpus().zip.c_str(), ZIP_RDONLY, &err);
    if (!za) state.SkipWithError("zip_open failed");
    return za;
}
#endif

// ---- open ----

void OpenVantor(benchmark::State& state, bool many) {
    if (!Ready(state)) return;
    const std::string& path = many ? TheCorpus().manyPck : TheCorpus().pck;
    for (auto _ : state) {
        VFilePackGame pack;
        if (!pack.Open(path.c_str(), "", 0, false)) {
            state.SkipWithError("open failed");
            return;
        }
        // Uses the opened package so that the compiler cannot drop the work. Construction, opening
        // and closing are all inside the timed loop.
        benchmark::DoNotOptimize(pack.GetEntryCount());
        pack.Close();
    }
}

#ifdef ZW_HAVE_LIBZIP
void OpenLibzip(benchmark::State& state, bool many) {
    if (!Ready(state)) return;
    const std::string& path = many ? TheCorpus().manyZip : TheCorpus().zip;
    for (auto _ : state) {
        int err = 0;
        zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!za) {
            state.SkipWithError("zip_open failed");
            return;
        }
        benchmark::DoNotOptimize(zip_get_num_entries(za, 0));
        // Closes without saving, which is all a read-only archive needs.
        zip_discard(za);
    }
}
#endif

#ifdef ZW_HAVE_PHYSFS
// PhysFS started for a benchmark over the corpus; false (the benchmark skipped) when the
// corpus is missing or PhysFS cannot start.
bool PhysfsReady(benchmark::State& state) {
    if (!Ready(state)) return false;
    // A static, so PHYSFS_init runs once per process and its result is remembered. PhysFS stays
    // initialised between benchmarks, and a second init without a deinit would fail.
    static const bool ok = PHYSFS_init("bench_pack") != 0;
    if (!ok) state.SkipWithError("PHYSFS_init failed");
    return ok;
}

// Mounts the corpus zip at the root for a benchmark; false (the benchmark skipped) as
// PhysfsReady, or when the zip does not mount.
bool MountCorpusZip(benchmark::State& state) {
    if (!PhysfsReady(state)) return false;
    // The caller must unmount with the same path string, or the zip stays in the search path for
    // the benchmarks that follow.
    if (PHYSFS_mount(TheCorpus().zip.c_str(), "/", 0)) return true;
    state.SkipWithError("PHYSFS_mount failed");
    return false;
}

void OpenPhysfs(benchmark::State& state, bool many) {
    if (!PhysfsReady(state)) return;
    const std::string& path = many ? TheCorpus().manyZip : TheCorpus().zip;
    for (auto _ : state) {
        if (!PHYSFS_mount(path.c_str(), "/", 0)) {
            state.SkipWithError("PHYSFS_mount failed");
            return;
        }
        // Unmounting is part of the timed step, as closing is in the other open cases, and it lets
        // the next iteration mount the archive anew.
        PHYSFS_unmount(path.c_str());
    }
}
#endif

// ---- look up every name ----

void LookupVantor(benchmark::State& state) {
    VFilePackGame pack;
    if (!OpenCorpusPackage(state, pack)) return;
    for (auto _ : state)
        for (const CorpusFile& f : TheCorpus().files)
            if (!pack.GetFileEntry(f.packName.c_str())) state.SkipWithError("name not found");
    pack.Close();
    // One iteration looks up every corpus name, so the rate reported is lookups per second.
    state.SetItemsProcessed(state.iterations() * kCorpusFiles);
}

#ifdef ZW_HAVE_LIBZIP
void LookupLibzip(benchmark::State& state) {
    zip_t* za = OpenCorpusZip(state);
    if (!za) return;
    for (auto _ : state)
        for (const CorpusFile& f : TheCorpus().files)
            if (zip_name_locate(za, f.name.c_str(), 0) < 0) state.SkipWithError("name not found");
    zip_discard(za);
    state.SetItemsProcessed(state.iterations() * kCorpusFiles);
}
#endif

#ifdef ZW_HAVE_PHYSFS
void LookupPhysfs(benchmark::State& state) {
    if (!MountCorpusZip(state)) return;
    for (auto _ : state)
        for (const CorpusFile& f : TheCorpus().files)
            if (!PHYSFS_exists(f.name.c_str())) state.SkipWithError("name not found");
    PHYSFS_unmount(TheCorpus().zip.c_str());
    state.SetItemsProcessed(state.iterations() * kCorpusFiles);
}
#endif

// ---- read every file ----

uint64_t CorpusBytes() {
    // Sums the unpacked sizes. Read and build cases all report throughput against this figure,
    // whatever their compressed size, so their rates compare directly.
    uint64_t n = 0;
    for (const CorpusFile& f : TheCorpus().files)
        n += f.size;
    return n;
}

void ReadVantor(benchmark::State& state) {
    VFilePackGame pack;
    if (!OpenCorpusPackage(state, pack)) return;
    std::vector<uint8_t> buffer(kMaxFile);
    for (auto _ : state)
        for (int i = 0; i < pack.GetEntryCount(); ++i) {
            // Set again for each file: it carries the buffer's capacity into ReadFile, which takes
            // it by pointer and may change it.
            uint32_t n = kMaxFile;
            if (!pack.ReadFile(pack.GetEntry(i), buffer.data(), &n))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(buffer.data());
        }
    pack.Close();
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

void ReadLimit(benchmark::State& state) {
    // The package's stored bytes, held in memory: inflating them is all a reader must do.
    VFilePackGame pack;
    if (!OpenCorpusPackage(state, pack)) return;
    // One entry as stored, with its unpacked length beside it, so the timed loop needs nothing
    // from the package.
    struct Stream {
        std::vector<uint8_t> bytes;
        uint32_t length;
    };
    std::vector<Stream> streams(pack.GetEntryCount());
    for (int i = 0; i < pack.GetEntryCount(); ++i) {
        const VFilePackGame::FILEENTRY* e = pack.GetEntry(i);
        streams[i].bytes.resize(e->compressedLength);
        streams[i].length = e->length;
        uint32_t n = e->compressedLength;
        pack.ReadCompressedFile(e, streams[i].bytes.data(), &n);
    }
    // Everything needed has been copied out, so the timed loop does no file access.
    pack.Close();
    std::vector<uint8_t> buffer(kMaxFile);
    for (auto _ : state)
        for (const Stream& s : streams) {
            // Stored bytes no fewer than the unpacked length mean the entry was kept uncompressed,
            // so it is copied. An entry of length 100 with 100 stored bytes takes this path; with
            // 60 it is inflated.
            if (s.bytes.size() >= s.length) {
                std::memcpy(buffer.data(), s.bytes.data(), s.length);
            } else {
                // uncompress reads this as the capacity and overwrites it with the length
                // produced, so it has to be reset for each stream.
                uLongf n = kMaxFile;
                if (uncompress(buffer.data(), &n, s.bytes.data(), s.bytes.size()) != Z_OK)
                    state.SkipWithError("uncompress failed");
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

#ifdef ZW_HAVE_LIBZIP
void ReadLibzip(benchmark::State& state) {
    zip_t* za = OpenCorpusZip(state);
    if (!za) return;
    std::vector<uint8_t> buffer(kMaxFile);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (auto _ : state)
        for (zip_int64_t i = 0; i < count; ++i) {
            // Opens by index, so no name lookup is timed here, just as the package case goes by
            // entry number. The PhysFS case opens by name and includes that lookup.
            zip_file_t* zf = zip_fopen_index(za, i, 0);
            if (!zf || zip_fread(zf, buffer.data(), kMaxFile) < 0)
                state.SkipWithError("zip read failed");
            if (zf) zip_fclose(zf);
            benchmark::DoNotOptimize(buffer.data());
        }
    zip_discard(za);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
#endif

#ifdef ZW_HAVE_PHYSFS
void ReadPhysfs(benchmark::State& state) {
    if (!MountCorpusZip(state)) return;
    std::vector<uint8_t> buffer(kMaxFile);
    for (auto _ : state)
        for (const CorpusFile& f : TheCorpus().files) {
            PHYSFS_File* pf = PHYSFS_openRead(f.name.c_str());
            // Asks for exactly the listed size, so a short read counts as a failure as well as an
            // error does.
            if (!pf || PHYSFS_readBytes(pf, buffer.data(), f.size) != f.size)
                state.SkipWithError("physfs read failed");
            if (pf) PHYSFS_close(pf);
            benchmark::DoNotOptimize(buffer.data());
        }
    PHYSFS_unmount(TheCorpus().zip.c_str());
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
#endif

// ---- build the package from the tree ----

void BuildVantor(benchmark::State& state) {
    if (!Ready(state)) return;
    const Corpus& c = TheCorpus();
    // A separate file, so the corpus package that the read cases open is not overwritten.
    const std::string out = (c.dir / "build-out.pck").string();
    for (auto _ : state) {
        if (!BuildPackage(out, c.files.size(), TreeFiles{c})) state.SkipWithError("build failed");
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

// The floor for a build: level 1 compression alone. All files are loaded before the loop, about
// 300 MB in memory, and the output is thrown away, so neither reading nor writing is timed.
void BuildLimit(benchmark::State& state) {
    if (!Ready(state)) return;
    const Corpus& c = TheCorpus();
    std::vector<std::string> data(c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i)
        ReadWhole((c.tree / c.files[i].name).string(), &data[i]);
    // The worst-case output size for the largest file, which covers every smaller one too.
    std::vector<uint8_t> out(compressBound(kMaxFile));
    for (auto _ : state)
        for (const std::string& d : data) {
            // In and out like the length of uncompress: the capacity going in, the compressed size
            // coming out.
            uLongf n = out.size();
            compress2(out.data(), &n, reinterpret_cast<const Bytef*>(d.data()), d.size(), 1);
            benchmark::DoNotOptimize(out.data());
        }
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

#ifdef ZW_HAVE_LIBZIP
void BuildLibzip(benchmark::State& state) {
    if (!Ready(state)) return;
    Corpus& c = TheCorpus();
    const std::string out = (c.dir / "build-out.zip").string();
    for (auto _ : state)
        if (!BuildZip(out, c.files.size(), TreeSource{c})) state.SkipWithError("zip build failed");
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
#endif

// The threaded cases: what vpack create does on `threads` threads (workers read and compress,
// the package takes the results in name order), against its one-thread path (read, then
// AppendFile); and what vpack check does (workers read and inflate), against one thread.
constexpr int kThreads = 8;

void BuildThreads(benchmark::State& state, int threads) {
    if (!Ready(state)) return;
    Corpus& c = TheCorpus();
    const std::string out = (c.dir / "build-threads.pck").string();
    // The paths are joined before the loop so that both the one-thread and the threaded case time
    // only the build.
    std::vector<std::string> paths;
    for (const CorpusFile& f : c.files)
        paths.push_back((c.tree / f.name).string());
    for (auto _ : state) {
        VFilePackage pack;
        if (!pack.Open(out.c_str(), "", PACK_CREATE_NEW, false)) {
            state.SkipWithError("create failed");
            // Leaves the loop instead of returning, so the output file is still removed below.
            break;
        }
        bool ok = true;
        if (threads == 1) {
            std::vector<uint8_t> data;
            std::string why;
            for (size_t i = 0; ok && i < paths.size(); ++i)
                ok = ReadDiskFile(paths[i], &data, &why) &&
                     pack.AppendFile(c.files[i].packName.c_str(), data.data(),
                                     uint32_t(data.size()), true);
        } else {
            const VOrderedRun run(threads, uint64_t(256) << 20);
            // One result per slot of the window. The first lambda fills prepared[slot] and the
            // second consumes it; a slot serves many files in turn, so nothing may be kept in it
            // after the second lambda returns.
            std::vector<VPackStoredFile> prepared(run.Window());
            ok = run.Run(
                paths.size(),
                [&](size_t i, size_t slot) -> uint64_t {
                    prepared[slot].Prepare(paths[i], true);
                    // Reports the bytes the slot now holds, the file's contents plus the
                    // compressed form.
                    return prepared[slot].data.size() + prepared[slot].packed.size();
                },
                [&](size_t i, size_t slot) {
                    // A non-empty why means that Prepare failed, and it is tested first so that
                    // such a file is never appended.
                    const VPackStoredFile& f = prepared[slot];
                    const bool added =
                        f.why.empty() &&
                        pack.AppendFileCompressed(c.files[i].packName.c_str(), f.Stored(),
                                                  uint32_t(f.data.size()), f.storedLength);
                    // Only after the append, which reads the slot's buffers through f. The outcome
                    // is saved in added beforehand for the same reason.
                    prepared[slot].Trim();
                    return added;
                });
        }
        // Close stands first so that the package is closed even when the build has already failed;
        // with the operands swapped it would be skipped then.
        if (!pack.Close() || !ok) state.SkipWithError("build failed");
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

void ReadThreads(benchmark::State& state, int threads) {
    if (!Ready(state)) return;
    VFilePackage pack;
    if (!pack.Open(TheCorpus().pck.c_str(), "", PACK_OPEN_READ_ONLY, false)) {
        state.SkipWithError("open failed");
        return;
    }
    const size_t count = size_t(pack.GetEntryCount());
    // As vpack check reads: a buffer of the entry's length, trimmed after use on the workers.
    const auto readOne = [&](size_t i, std::vector<uint8_t>* buffer) {
        // GetEntry fills a copy local to this call, so threads reading at the same time do not
        // share an entry.
        VFilePackage::FILEENTRY eCopy;
        const VFilePackage::FILEENTRY* e = pack.GetEntry(int32_t(i), &eCopy) ? &eCopy : nullptr;
        if (!e) return false;
        // At least one byte, so that an empty entry still gets a valid pointer.
        buffer->resize(std::max<uint32_t>(e->length, 1));
        uint32_t n = e->length;
        // n returns the length read; a successful call with a different length counts as a failure
        // too.
        return pack.ReadFile(*e, buffer->data(), &n) && n == e->length;
    };
    for (auto _ : state) {
        bool ok = true;
        if (threads == 1) {
            std::vector<uint8_t> buffer;
            for (size_t i = 0; ok && i < count; ++i)
                ok = readOne(i, &buffer);
        } else {
            const VOrderedRun run(threads, uint64_t(256) << 20);
            std::vector<std::vector<uint8_t>> buffers(run.Window());
            // char and not bool: workers set different slots at the same time, and vector<bool>
            // packs neighbouring flags into one word, which would make those writes a data race.
            std::vector<char> read(run.Window());
            ok = run.Run(
                count,
                [&](size_t i, size_t slot) -> uint64_t {
                    read[slot] = readOne(i, &buffers[slot]);
                    VPackTrimBuffer(&buffers[slot]);
                    // Zero because the contents are finished with: the buffer has been trimmed and
                    // only the flag goes on to the second lambda.
                    return 0;
                },
                [&](size_t, size_t slot) { return read[slot] != 0; });
        }
        if (!ok) state.SkipWithError("read failed");
    }
    pack.Close();
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}

// What vpack extract does on `threads` threads (workers inflate and write the files, the
// calling thread judges the names and says what became of each), against one thread, over
// the first kExtractFiles corpus files into a fresh folder each time (each file synced and
// renamed into place).
void ExtractThreads(benchmark::State& state, int threads) {
    if (!Ready(state)) return;
    Corpus& c = TheCorpus();
    // Created once and used by both the one-thread and the threaded case.
    static VPackSession session;
    VPackOptions options;
    options.package = c.extractPck;
    options.outDir = (c.dir / "extracted").string();
    options.jobs = threads;
    std::error_code ec;
    for (auto _ : state) {
        // Deleting the previous output is kept out of the measurement, so each timed extraction
        // starts without the folder.
        state.PauseTiming();
        fs::remove_all(options.outDir, ec);
        state.ResumeTiming();
        if (CommandExtract(session, options) != 0) {
            state.SkipWithError("extract failed");
            break;
        }
    }
    // The loop clears the folder only before an extraction, so the last output is removed here,
    // also after a failure.
    fs::remove_all(options.outDir, ec);
}

// Only records names, functions and their bound arguments; no corpus is built until a benchmark
// runs. Names have the form case/implementation, and the bool of the open cases selects the
// package or zip with many entries.
void Register() {
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    RegisterBenchmark("open20000/vantor", OpenVantor, false)->Unit(ms);
    RegisterBenchmark("open100000/vantor", OpenVantor, true)->Unit(ms);
#ifdef ZW_HAVE_LIBZIP
    RegisterBenchmark("open20000/libzip", OpenLibzip, false)->Unit(ms);
    RegisterBenchmark("open100000/libzip", OpenLibzip, true)->Unit(ms);
#endif
#ifdef ZW_HAVE_PHYSFS
    RegisterBenchmark("open20000/physfs", OpenPhysfs, false)->Unit(ms);
    RegisterBenchmark("open100000/physfs", OpenPhysfs, true)->Unit(ms);
#endif
    RegisterBenchmark("lookup/vantor", LookupVantor)->Unit(ms);
#ifdef ZW_HAVE_LIBZIP
    RegisterBenchmark("lookup/libzip", LookupLibzip)->Unit(ms);
#endif
#ifdef ZW_HAVE_PHYSFS
    RegisterBenchmark("lookup/physfs", LookupPhysfs)->Unit(ms);
#endif
    RegisterBenchmark("read/vantor", ReadVantor)->Unit(ms);
    RegisterBenchmark("read/limit", ReadLimit)->Unit(ms);
#ifdef ZW_HAVE_LIBZIP
    RegisterBenchmark("read/libzip", ReadLibzip)->Unit(ms);
#endif
#ifdef ZW_HAVE_PHYSFS
    RegisterBenchmark("read/physfs", ReadPhysfs)->Unit(ms);
#endif
    // By default the library judges by the CPU time of the calling thread, which would miss the
    // work of the worker threads. The one-thread counterparts use real time too, so that the pairs
    // compare.
    RegisterBenchmark("build_threads/vantor", BuildThreads, kThreads)->Unit(ms)->UseRealTime();
    RegisterBenchmark("build_threads/build", BuildThreads, 1)->Unit(ms)->UseRealTime();
    RegisterBenchmark("read_threads/vantor", ReadThreads, kThreads)->Unit(ms)->UseRealTime();
    RegisterBenchmark("read_threads/read", ReadThreads, 1)->Unit(ms)->UseRealTime();
    RegisterBenchmark("extract_threads/vantor", ExtractThreads, kThreads)->Unit(ms)->UseRealTime();
    RegisterBenchmark("extract_threads/extract", ExtractThreads, 1)->Unit(ms)->UseRealTime();
    RegisterBenchmark("build/vantor", BuildVantor)->Unit(ms);
    RegisterBenchmark("build/limit", BuildLimit)->Unit(ms);
#ifdef ZW_HAVE_LIBZIP
    RegisterBenchmark("build/libzip", BuildLibzip)->Unit(ms);
#endif
}

// ---- lookups counted by instructions (scripts/bench --callgrind pack) ----

// The corpus names with one byte each, stored: lookups do not read contents, and building
// the whole corpus under callgrind would take far too long. Made in a folder of its own.
struct NamesOnly {
    // Must stay the first member: pck and zip are initialised from it, and members are initialised
    // in the order of declaration. The process id keeps runs at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("bench_pack_names." + std::to_string(getpid()));
    std::vector<CorpusFile> files = CorpusList();
    std::string pck = (dir / "names.pck").string();
    std::string zip = (dir / "names.zip").string();
    NamesOnly() { fs::create_directories(dir); }
    ~NamesOnly() {
        // The error code overload is used so that a failed cleanup does not throw from the
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Runs `passes` passes of every name under the instrumentation, after one pass that warms
// the caches. Returns the lookups counted, 0 on failure.
uint64_t CountLookups(const std::string& impl, uint64_t passes) {
    // Declared before the package object, so it is destroyed after it and the folder goes last.
    NamesOnly names;
    // Must outlive zip_close in the libzip branch, which reads this byte through the sources.
    const std::string one = "x";
    if (impl == "vantor") {
        if (!BuildPackage(names.pck, names.files.size(), [&](size_t i, std::string* data) {
                *data = one;
                return names.files[i].packName.c_str();
            }))
            return 0;
        VFilePackGame pack;
        if (!pack.Open(names.pck.c_str(), "", 0, false)) return 0;
        size_t found = 0;
        // Runs passes + 1 times: pass 0 is the warm-up, and instrumentation starts at pass 1. With
        // passes = 2 there are 60,000 lookups in all, of which 40,000 are counted.
        for (uint64_t pass = 0; pass <= passes; ++pass) {
            if (pass == 1) CALLGRIND_START_INSTRUMENTATION;
            for (const CorpusFile& f : names.files)
                found += pack.GetFileEntry(f.packName.c_str()) != nullptr;
        }
        // Stopped before Close, so tearing down the package is not counted.
        CALLGRIND_STOP_INSTRUMENTATION;
        pack.Close();
        // The warm-up is part of the check: one miss in any pass makes the whole count 0, which
        // main treats as a failure.
        return found == names.files.size() * (passes + 1) ? passes * names.files.size() : 0;
    }
#ifdef ZW_HAVE_LIBZIP
    if (impl == "libzip") {
        int err = 0;
        zip_t* za = zip_open(names.zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!za) return 0;
        for (const CorpusFile& f : names.files) {
            zip_source_t* src = zip_source_buffer(za, one.data(), one.size(), 0);
            if (!src || zip_file_add(za, f.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(za);
                return 0;
            }
        }
        // Written out and opened again read-only, so the lookups run on a finished archive as in
        // the timed case and not on one being edited.
        if (zip_close(za) < 0 || !(za = zip_open(names.zip.c_str(), ZIP_RDONLY, &err))) return 0;
        size_t found = 0;
        for (uint64_t pass = 0; pass <= passes; ++pass) {
            if (pass == 1) CALLGRIND_START_INSTRUMENTATION;
            for (const CorpusFile& f : names.files)
                found += zip_name_locate(za, f.name.c_str(), 0) >= 0;
        }
        CALLGRIND_STOP_INSTRUMENTATION;
        zip_discard(za);
        return found == names.files.size() * (passes + 1) ? passes * names.files.size() : 0;
    }
#endif
    // Reached for an unknown implementation, and for libzip in a build without it.
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // --instructions=lookup/<impl>: the lookups of every corpus name counted by callgrind (no
    // timing); prints the number of lookups. --list-counted: the names such a count takes.
    for (int i = 1; i < argc; ++i) {
        // These options are handled before the benchmark library sees the arguments, as it would
        // report them as unrecognised. The first match ends the program, and no corpus is built.
        const std::string arg = argv[i];
        if (arg == "--list-counted") {
            std::printf("lookup/vantor\n");
#ifdef ZW_HAVE_LIBZIP
            std::printf("lookup/libzip\n");
#endif
            return 0;
        }
        if (arg.rfind("--instructions=lookup/", 0) == 0) {
            // 22 is the length of "--instructions=lookup/", so the rest is the implementation
            // name. Keep the number in step with the prefix tested above.
            const uint64_t steps = CountLookups(arg.substr(22), 2);
            if (steps == 0) {
                std::fprintf(stderr, "bench_pack: %s failed\n", arg.c_str());
                return 2;
            }
            std::printf("steps %llu\n", static_cast<unsigned long long>(steps));
            return 0;
        }
    }
    Register();
    // Takes the library's own options out of argv; whatever remains is reported on the next line
    // and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
