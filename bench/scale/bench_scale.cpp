// How each job's cost grows with its work: every job runs at three sizes a factor of 10
// apart, and each case "<job>/<size>" reports its items in the counter "items", so that
// scripts/bench prints SCALE <job> <size> <ns per item>. Region jobs run over generated
// documents of 6,000, 60,000 and 600,000 regions at the same density on a map that grows with
// them (Load and Save per byte of the file, check and locate per region; locate builds the
// index and answers one point per region); package jobs over generated packages of 10,000,
// 100,000 and 1,000,000 small compressed entries in folders of 1,000 (open, lookup of every
// name, list of every entry, one file added and the package closed, check reading every
// entry), each per entry. The inputs are made once under the build folder.
// --peak-rss load|open SIZE: loads that document or opens that package, then prints
// PEAK_RSS_KIB and FILE_BYTES (and ENTRIES) and ends.
#include <benchmark/benchmark.h>

#include "benchcounted.h"
#include "scaleinputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchregions.h"
#include "include/vfilepackage.h"
#include "region/region.h"
#include "region/regioncheck.h"

namespace fs = std::filesystem;

namespace {

// One loaded document at a time: the largest takes gigabytes.
const Region* LoadedDocument(benchmark::State& state, int regions) {
    static std::unique_ptr<Region> doc;
    static int loaded = 0;
    if (loaded == regions) return doc.get();
    doc.reset(); // before the next is read
    loaded = 0;
    doc = std::make_unique<Region>();
    if (!doc->Load(RegionFile(regions).c_str())) {
        state.SkipWithError(doc->GetLastErrorText());
        return nullptr;
    }
    loaded = regions;
    return doc.get();
}

void Items(benchmark::State& state, int64_t items) {
    state.counters["items"] = double(items);
}

void Load(benchmark::State& state, int regions) {
    const std::string file = RegionFile(regions);
    for (auto _ : state) {
        Region doc;
        if (!doc.Load(file.c_str())) {
            state.SkipWithError(doc.GetLastErrorText());
            return;
        }
        benchmark::DoNotOptimize(doc.allRegions.size());
    }
    Items(state, int64_t(fs::file_size(file)));
}

void Save(benchmark::State& state, int regions) {
    const Region* doc = LoadedDocument(state, regions);
    if (!doc) return;
    const std::string out = (InputDir() / "saved.clt").string();
    for (auto _ : state)
        if (!doc->Save(out.c_str(), 8)) {
            state.SkipWithError(doc->GetLastErrorText());
            return;
        }
    Items(state, int64_t(fs::file_size(out)));
    std::error_code ec;
    fs::remove(out, ec);
}

void Check(benchmark::State& state, int regions) {
    const Region* doc = LoadedDocument(state, regions);
    if (!doc) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckDocument(*doc).size());
    Items(state, regions);
}

// zwregion locate's work: the index built, then one point per region answered, the points
// spread over the map.
void Locate(benchmark::State& state, int regions) {
    const Region* doc = LoadedDocument(state, regions);
    if (!doc) return;
    const float half = 1100.0f * std::sqrt(float(regions) / 60000.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-half, half);
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < regions; ++i)
        points.push_back({across(rng), across(rng)});
    for (auto _ : state) {
        const int64_t answers = BenchLocateAll(*doc, points);
        if (answers < 0) {
            state.SkipWithError("no memory for the index");
            return;
        }
        benchmark::DoNotOptimize(answers);
    }
    Items(state, regions);
}

bool OpenPackage(benchmark::State& state, VFilePackage& pack, const std::string& path, int mode) {
    if (pack.Open(path.c_str(), "", mode, false)) return true;
    state.SkipWithError("the package does not open");
    return false;
}

void PackOpen(benchmark::State& state, int entries) {
    for (auto _ : state) {
        VFilePackage pack;
        if (!OpenPackage(state, pack, PackageFile(entries), PACK_OPEN_READ_ONLY)) return;
        benchmark::DoNotOptimize(pack.GetEntryCount());
        pack.Close();
    }
    Items(state, entries);
}

void PackLookup(benchmark::State& state, int entries) {
    VFilePackage pack;
    if (!OpenPackage(state, pack, PackageFile(entries), PACK_OPEN_READ_ONLY)) return;
    std::vector<std::string> names;
    for (int i = 0; i < entries; ++i)
        names.push_back(EntryName(i));
    VFilePackage::FILEENTRY entry;
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& name : names)
            found += pack.GetFileEntry(name.c_str(), &entry);
        if (found != names.size()) state.SkipWithError("a name was not found");
    }
    pack.Close();
    Items(state, entries);
}

// vpack list's work: a line of every entry's name and sizes.
void PackList(benchmark::State& state, int entries) {
    VFilePackage pack;
    if (!OpenPackage(state, pack, PackageFile(entries), PACK_OPEN_READ_ONLY)) return;
    std::string lines;
    for (auto _ : state) {
        lines.clear();
        char line[400];
        VFilePackage::FILEENTRY e;
        for (int32_t i = 0; i < pack.GetEntryCount(); ++i)
            if (pack.GetEntry(i, &e)) {
                std::snprintf(line, sizeof line, "%10u %10u %s\n", e.length, e.compressedLength,
                              e.name);
                lines += line;
            }
        benchmark::DoNotOptimize(lines.size());
    }
    pack.Close();
    Items(state, entries);
}

// vpack add of one small file: the package opened for editing, the file appended, the table
// written at Close; on a copy, which gains one entry a step.
void PackAddOne(benchmark::State& state, int entries) {
    const std::string copy = (InputDir() / "added.pck").string();
    std::error_code ec;
    fs::copy_file(PackageFile(entries), copy, fs::copy_options::overwrite_existing, ec);
    const std::string data = EntryContents(7);
    int added = 0;
    for (auto _ : state) {
        VFilePackage pack;
        if (!OpenPackage(state, pack, copy, PACK_OPEN_EXISTING)) return;
        const std::string name = "added\\file_" + std::to_string(added++) + ".txt";
        if (!pack.AppendFile(name.c_str(), data.data(), uint32_t(data.size()), true) ||
            !pack.Close()) {
            state.SkipWithError("the file could not be added");
            return;
        }
    }
    fs::remove(copy, ec);
    Items(state, entries);
}

// vpack check's work on one thread: every entry read and inflated.
void PackCheck(benchmark::State& state, int entries) {
    for (auto _ : state) {
        VFilePackage pack;
        if (!OpenPackage(state, pack, PackageFile(entries), PACK_OPEN_READ_ONLY)) return;
        std::vector<uint8_t> buffer;
        size_t good = 0;
        VFilePackage::FILEENTRY e;
        for (int32_t i = 0; i < pack.GetEntryCount(); ++i)
            if (pack.GetEntry(i, &e)) {
                buffer.resize(std::max<uint32_t>(e.length, 1));
                uint32_t n = e.length;
                good += pack.ReadFile(e, buffer.data(), &n) && n == e.length;
            }
        if (good != size_t(entries)) state.SkipWithError("an entry did not read");
        pack.Close();
    }
    Items(state, entries);
}

// --peak-rss load|open SIZE
int PeakRss(const std::string& job, int size) {
    if (job == "load") {
        Region doc;
        if (!doc.Load(RegionFile(size).c_str())) return 1;
        std::printf("PEAK_RSS_KIB %ld\nFILE_BYTES %llu\n", PeakResidentKiB(),
                    static_cast<unsigned long long>(fs::file_size(RegionFile(size))));
        return 0;
    }
    VFilePackage pack;
    if (!pack.Open(PackageFile(size).c_str(), "", PACK_OPEN_READ_ONLY, false)) return 1;
    std::printf("PEAK_RSS_KIB %ld\nFILE_BYTES %llu\nENTRIES %d\n", PeakResidentKiB(),
                static_cast<unsigned long long>(fs::file_size(PackageFile(size))),
                pack.GetEntryCount());
    pack.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!MakeInputs()) {
        std::fprintf(stderr, "bench_scale: the inputs could not be made in %s\n",
                     InputDir().c_str());
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--peak-rss") == 0)
        return PeakRss(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    using benchmark::RegisterBenchmark;
    const auto ms = benchmark::kMillisecond;
    const char* megabytes[] = {"5MB", "50MB", "500MB"};
    for (int s = 0; s < 3; ++s) {
        const int regions = kRegionSizes[s];
        const std::string r = std::to_string(regions);
        RegisterBenchmark(("Load/" + std::string(megabytes[s])).c_str(), Load, regions)->Unit(ms);
        RegisterBenchmark(("Save/" + std::string(megabytes[s])).c_str(), Save, regions)->Unit(ms);
        RegisterBenchmark(("check/" + r).c_str(), Check, regions)->Unit(ms);
        RegisterBenchmark(("locate/" + r).c_str(), Locate, regions)->Unit(ms);
    }
    for (int entries : kEntrySizes) {
        const std::string e = std::to_string(entries);
        RegisterBenchmark(("pack_open/" + e).c_str(), PackOpen, entries)->Unit(ms);
        RegisterBenchmark(("pack_lookup/" + e).c_str(), PackLookup, entries)->Unit(ms);
        RegisterBenchmark(("pack_list/" + e).c_str(), PackList, entries)->Unit(ms);
        RegisterBenchmark(("pack_add_one/" + e).c_str(), PackAddOne, entries)->Unit(ms);
        RegisterBenchmark(("pack_check/" + e).c_str(), PackCheck, entries)->Unit(ms);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
