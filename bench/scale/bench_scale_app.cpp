// How the application's costs grow with the document, for the scale suite: the main window's
// open of the suite's region files of 6,000, 60,000 and 600,000 regions (from the chosen file,
// read on the worker, to the region map's first frame), a full repaint of the map at the
// fitted view (its drawn layer invalid, as after a zoom), the selection of one type's regions
// after another's (the list and the map) and the region list's type filter set and cleared,
// each per region in the counter "items", on the offscreen platform. Every case opens its
// document once more for itself; one document is open at a time.
#include <benchmark/benchmark.h>

#include "appbench.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "scaleinputs.h"
#include "zonewrightdlg.h"

#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <string>

namespace {

CZonewrightDlg* g_window = nullptr;

void Items(benchmark::State& state, int regions) {
    state.counters["items"] = double(regions);
}

void Open(benchmark::State& state, int regions) {
    const QString file = QString::fromStdString(RegionFile(regions));
    const char* why = nullptr;
    for (auto _ : state)
        if (!OpenAndDraw(*g_window, file, uint32_t(regions), &why)) {
            state.SkipWithError(why);
            return;
        }
    Items(state, regions);
}

// Opens the suite's document of `regions` for a case; false with the case skipped.
bool OpenFor(benchmark::State& state, int regions) {
    const char* why = nullptr;
    if (OpenAndDraw(*g_window, QString::fromStdString(RegionFile(regions)), uint32_t(regions),
                    &why))
        return true;
    state.SkipWithError(why);
    return false;
}

// A shift by half a pixel each time makes the layer invalid, as any zoom does.
void Repaint(benchmark::State& state, int regions) {
    if (!OpenFor(state, regions)) return;
    RegionMapView* map = g_window->RegionView()->Map();
    const double scale = map->Scale();
    const QPointF offset = map->ToWidget(QPointF(0, 0));
    int frame = 0;
    for (auto _ : state) {
        map->SetView(scale, offset + QPointF(0.5 * (++frame & 1), 0));
        map->repaint();
    }
    Items(state, regions);
}

// "按类型选择..." of type 0, then of type 1, and so on: the regions of both are spread over
// the whole list, in thousands of runs of rows.
void SelectType(benchmark::State& state, int regions) {
    if (!OpenFor(state, regions)) return;
    RegionPage* page = g_window->RegionView();
    int32_t type = 0;
    for (auto _ : state) {
        page->SelectTypes({type});
        type ^= 1;
        QCoreApplication::processEvents();
    }
    Items(state, regions);
}

// The list's type filter set to type 1, then back to every type.
void TypeFilter(benchmark::State& state, int regions) {
    if (!OpenFor(state, regions)) return;
    RegionPage* page = g_window->RegionView();
    bool filtered = false;
    for (auto _ : state) {
        filtered = !filtered;
        page->SetTypeFilter(filtered ? std::optional<int>(1) : std::nullopt);
        QCoreApplication::processEvents();
    }
    Items(state, regions);
}

} // namespace

int main(int argc, char** argv) {
    if (!MakeInputs()) {
        std::fprintf(stderr, "bench_scale_app: the inputs could not be made in %s\n",
                     InputDir().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window keeps its settings and recovery copies apart from the user's.
    QStandardPaths::setTestModeEnabled(true);
    CZonewrightDlg window(nullptr, CZonewrightDlg::StartState::Normal);
    ShowBenchWindow(window);
    g_window = &window;
    const auto ms = benchmark::kMillisecond;
    for (int regions : kRegionSizes) {
        const std::string r = std::to_string(regions);
        benchmark::RegisterBenchmark(("app_open/" + r).c_str(), Open, regions)
            ->Unit(ms)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("app_repaint/" + r).c_str(), Repaint, regions)->Unit(ms);
        benchmark::RegisterBenchmark(("app_select_type/" + r).c_str(), SelectType, regions)
            ->Unit(ms);
        benchmark::RegisterBenchmark(("app_type_filter/" + r).c_str(), TypeFilter, regions)
            ->Unit(ms);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window = nullptr;
    return 0;
}
