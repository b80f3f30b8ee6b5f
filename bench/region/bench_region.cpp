// Region file benchmarks over a generated version-8 region.clt of about 50 MB (made in a
// temporary directory at start): Load against the limit of reading the file into memory and
// scanning it once for line feeds, and Save against the limit of writing the same bytes
// through the atomic file a save uses (its syncs included), in wall time since Save formats
// on several threads. Both report bytes per second of UTF-16 text. check times
// CheckDocument over the same document; locate answers 100,000 points (which regions contain
// each) through RegionIndex, built once per run, against checking every outline.
// save_one_edit saves the loaded file after one point moved (its text kept but for that
// token) against writing the file's bytes to a new file renamed over the target.
// --write-file PATH writes the generated file and ends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "benchregions.h"
#include "include/vatomicfile.h"
#include "region/region.h"
#include "region/regioncheck.h"
#include "region/regionindex.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRegions = 54000;
constexpr int kBoxes = 6000;
constexpr int kBuildings = 3000;

std::string g_file;      // the generated file
std::string g_saveFile;  // where Save writes
std::string g_limitFile; // where the write limit writes
int64_t g_fileBytes = 0;

void FillDocument(Region& doc) {
    std::mt19937 rng(20261220);
    const char16_t* syllables[] = {u"长", u"安", u"落", u"霞", u"青", u"石", u"镇", u"风",
                                   u"雪", u"关", u"赤", u"焰", u"峡", u"谷", u"迷", u"雾"};
    doc.headerValue = 1024;
    for (int i = 0; i < kRegions; ++i) {
        std::u16string name;
        for (int s = 0; s < 2 + int(rng() % 3); ++s)
            name += syllables[rng() % 16];
        if (rng() % 5 == 0) name += u" 东区";
        name += std::u16string(u"_") + char16_t(u'0' + i % 10);
        AddBenchRing(doc, rng, VWString(name.data(), int(name.size())), 1000);
    }
    for (int i = 0; i < kBoxes; ++i) {
        TransportBox* b = new TransportBox;
        b->valueA = 100 + i;
        b->valueB = 1 + int(rng() % 3);
        b->valueC = 1;
        b->valueD = int(rng() % 4);
        b->valueE = 0;
        b->vectorA = {BenchCoordinate(rng, 0, 1000), BenchCoordinate(rng, 0, 30),
                      BenchCoordinate(rng, 0, 1000)};
        b->vectorB = {BenchCoordinate(rng, 0, 1000), BenchCoordinate(rng, 0, 30),
                      BenchCoordinate(rng, 0, 1000)};
        b->vectorC = {BenchCoordinate(rng, 0, 1), 0, BenchCoordinate(rng, 0, 1)};
        doc.AddTransportBox(b);
    }
    for (int i = 0; i < kBuildings; ++i) {
        GuildBuilding* g = new GuildBuilding;
        g->valueA = 1 + i % 5;
        g->valueB = i;
        g->valueC = int(rng() % 3);
        g->vectorA = {BenchCoordinate(rng, 0, 1000), BenchCoordinate(rng, 0, 30),
                      BenchCoordinate(rng, 0, 1000)};
        g->vectorB = {BenchCoordinate(rng, 0, 1), 0, BenchCoordinate(rng, 0, 1)};
        g->vectorC = {12, 8, 12};
        doc.AddGuildBuilding(g);
    }
}

void LoadVantor(benchmark::State& state) {
    for (auto _ : state) {
        Region doc;
        if (!doc.Load(g_file.c_str())) {
            state.SkipWithError(doc.GetLastErrorText());
            return;
        }
        benchmark::DoNotOptimize(doc.allRegions.size());
    }
    state.SetBytesProcessed(state.iterations() * g_fileBytes);
}

// The floor of any reader: the whole file into memory, then one pass counting line feeds.
void LoadLimit(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(g_file.c_str(), "rb");
        if (!f) {
            state.SkipWithError("cannot open");
            return;
        }
        char* data = static_cast<char*>(std::malloc(size_t(g_fileBytes)));
        const size_t got = std::fread(data, 1, size_t(g_fileBytes), f);
        std::fclose(f);
        const char16_t* text = reinterpret_cast<const char16_t*>(data);
        int64_t lines = 0;
        for (size_t i = 0; i < got / 2; ++i)
            lines += text[i] == u'\n';
        benchmark::DoNotOptimize(lines);
        std::free(data);
    }
    state.SetBytesProcessed(state.iterations() * g_fileBytes);
}

void SaveVantor(benchmark::State& state, const Region* doc) {
    for (auto _ : state) {
        if (!doc->Save(g_saveFile.c_str(), 8)) {
            state.SkipWithError(doc->GetLastErrorText());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * g_fileBytes);
}

// A save of the loaded file after one point moved, in the file's own version: every record
// compared with what was read, the file's text with one token replaced, written through the
// atomic file as every save is.
void SaveOneEditVantor(benchmark::State& state) {
    Region doc;
    if (!doc.Load(g_file.c_str())) {
        state.SkipWithError(doc.GetLastErrorText());
        return;
    }
    doc.allRegions[doc.allRegions.size() / 2]->points[1].x += 1.0f;
    for (auto _ : state) {
        if (!doc.Save(g_saveFile.c_str(), 8)) {
            state.SkipWithError(doc.GetLastErrorText());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * g_fileBytes);
}

// The floor of Save and save_one_edit: the file's bytes copied to a new file that is renamed
// over the target, through the same atomic file (its temporary synced, then the folder), so
// that both pay the same syncs.
void AtomicWriteLimit(benchmark::State& state, const std::vector<char>* bytes) {
    for (auto _ : state) {
        VAtomicFile file;
        if (!file.Begin(g_limitFile.c_str()) || !file.Write(bytes->data(), bytes->size()) ||
            !file.Commit()) {
            state.SkipWithError("cannot write");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes->size()));
}

// The whole check of the generated document, as the editor reruns it after an edit.
void CheckVantor(benchmark::State& state, const Region* doc) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CheckDocument(*doc).size());
}

constexpr int kLocatePoints = 100000;
std::vector<std::pair<float, float>> g_locatePoints; // x, z across the generated map
size_t g_locateAnswers = 0;                          // regions found for all points

// zwregion locate's work: the index built once, then every point answered.
void LocateVantor(benchmark::State& state, const Region* doc) {
    for (auto _ : state) {
        const int64_t answers = BenchLocateAll(*doc, g_locatePoints);
        if (answers < 0) {
            state.SkipWithError("no memory for the index");
            return;
        }
        g_locateAnswers = size_t(answers);
        benchmark::DoNotOptimize(answers);
    }
}

// The same answers by checking every outline for every point (its bounding box first), then
// ordering the hits by area as the index does.
void LocateBrute(benchmark::State& state, const Region* doc) {
    struct Box {
        float minX, maxX, minZ, maxZ;
        double area;
    };
    for (auto _ : state) {
        std::vector<Box> boxes;
        for (const Region* r : doc->allRegions) {
            Box b{INFINITY, -INFINITY, INFINITY, -INFINITY, RegionOutlineArea(*r)};
            for (const Vector3& p : r->points) {
                b.minX = std::min(b.minX, p.x);
                b.maxX = std::max(b.maxX, p.x);
                b.minZ = std::min(b.minZ, p.z);
                b.maxZ = std::max(b.maxZ, p.z);
            }
            boxes.push_back(b);
        }
        std::vector<std::pair<double, int32_t>> hits;
        size_t answers = 0;
        for (const auto& p : g_locatePoints) {
            hits.clear();
            for (size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = boxes[i];
                if (p.first < b.minX || p.first > b.maxX || p.second < b.minZ || p.second > b.maxZ)
                    continue;
                if (RegionContainsPoint(*doc->allRegions[i], p.first, p.second))
                    hits.push_back({b.area, int32_t(i)});
            }
            std::sort(hits.begin(), hits.end());
            answers += hits.size();
        }
        if (g_locateAnswers && answers != g_locateAnswers) {
            state.SkipWithError("the brute force found other regions than the index");
            return;
        }
        benchmark::DoNotOptimize(answers);
    }
}

} // namespace

int main(int argc, char** argv) {
    // --write-file PATH: only writes the generated file to PATH, for measuring a program that
    // reads it (its peak memory, say).
    if (argc == 3 && std::strcmp(argv[1], "--write-file") == 0) {
        Region doc;
        FillDocument(doc);
        if (doc.Save(argv[2], 8)) return 0;
        std::fprintf(stderr, "bench_region: %s\n", doc.GetLastErrorText());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::random_device seed;
    const fs::path dir = fs::temp_directory_path() / ("bench-region-" + std::to_string(seed()));
    fs::create_directories(dir);
    g_file = (dir / "region.clt").string();
    g_saveFile = (dir / "saved.clt").string();
    g_limitFile = (dir / "limit.clt").string();

    Region doc;
    FillDocument(doc);
    if (!doc.Save(g_file.c_str(), 8)) {
        std::fprintf(stderr, "bench_region: %s\n", doc.GetLastErrorText());
        return 1;
    }
    g_fileBytes = int64_t(fs::file_size(g_file));
    std::vector<char> bytes(static_cast<size_t>(g_fileBytes));
    if (std::FILE* f = std::fopen(g_file.c_str(), "rb")) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    std::fprintf(stderr, "bench_region: %s, %.1f MB\n", g_file.c_str(), double(g_fileBytes) / 1e6);

    benchmark::RegisterBenchmark("Load/vantor", LoadVantor)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Load/limit", LoadLimit)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Save/vantor", SaveVantor, &doc)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Save/limit", AtomicWriteLimit, &bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("save_one_edit/vantor", SaveOneEditVantor)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("save_one_edit/limit", AtomicWriteLimit, &bytes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("check/vantor", CheckVantor, &doc)->Unit(benchmark::kMillisecond);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-1100, 1100);
    for (int i = 0; i < kLocatePoints; ++i)
        g_locatePoints.push_back({across(rng), across(rng)});
    benchmark::RegisterBenchmark("locate/vantor", LocateVantor, &doc)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("locate/brute", LocateBrute, &doc)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
