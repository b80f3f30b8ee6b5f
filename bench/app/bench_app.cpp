// Region map benchmarks over a generated document of 60,000 regions of 10 to 30 points, about
// the records of the region suite's 50 MB file, drawn at 1180 x 720 on the offscreen platform:
//   full_repaint    the whole map redrawn (its drawn layer invalid, as after a zoom), against
//                   the same outlines drawn as bare QPainter::drawPolyline calls (polylines);
//   zoomed_repaint  the same at a view of a hundredth of the map's area;
//   drag_repaint    one mouse move of a vertex drag and the repaint it causes;
//   undo_step       one step undone or redone and the repaint it causes;
//   move_all_preview  every region selected and dragged: one mouse move of the drag and the
//                   repaint of its preview;
//   paste_1000      1,000 of the regions pasted from the clipboard's data: read from its JSON,
//                   added at the end of the document one grid step off as one undo step, and
//                   the repaint it causes, nothing selected (undone between runs, untimed);
// the last five against full_repaint. Each case reports frames per second.
//   open            the main window's Open of that document saved as a file: from the chosen
//                   file, read on the worker, to the region map's first frame, against the
//                   engine's Load of the same file (load).
#include <benchmark/benchmark.h>

#include "appbench.h"
#include "documentedit.h"
#include "recordclipboard.h"
#include "regionmapview.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kRegions = 60000;
constexpr int kWidth = 1180;
constexpr int kHeight = 720;

struct Scene {
    Region document;
    DocumentEdit edit;
    RegionMapView map;
    double fullScale = 0; // the fitted view
    QPointF fullOffset;
    double mapArea = 0; // of the bounds of every point in (x, z)
    QPointF mapCentre;
};
Scene* g_scene = nullptr;
QString g_file; // the scene's document, saved

void FillDocument(Region& doc) {
    std::mt19937 rng(20261220);
    std::uniform_real_distribution<float> centre(-1000, 1000);
    std::uniform_real_distribution<float> height(-30, 30);
    doc.headerValue = 0;
    for (int i = 0; i < kRegions; ++i) {
        Region* r = new Region;
        r->name = VWString(u"区域");
        r->type = rng() % 3 == 0 ? 0 : (rng() % 2 ? 1 : int(rng() % 8));
        const float cx = centre(rng), cz = centre(rng);
        const int points = 10 + int(rng() % 21);
        for (int p = 0; p < points; ++p) {
            const float a = 6.2831853f * float(p) / float(points);
            r->points.push_back({cx + 40 * std::cos(a), height(rng), cz + 40 * std::sin(a)});
        }
        doc.AddRegion(r);
    }
}

void ShowFrames(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole map at the fitted view; a shift by half a pixel each time makes its layer invalid,
// as any zoom does.
void FullRepaint(benchmark::State& state) {
    Scene& s = *g_scene;
    s.map.SetView(s.fullScale, s.fullOffset);
    int frame = 0;
    for (auto _ : state) {
        s.map.SetView(s.fullScale, s.fullOffset + QPointF(0.5 * (++frame & 1), 0));
        s.map.repaint();
    }
    ShowFrames(state);
}

// The peer: each outline closed and drawn as one drawPolyline call, nothing else.
void Polylines(benchmark::State& state) {
    const Scene& s = *g_scene;
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    std::vector<QPointF> line;
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setClipRect(image.rect());
        painter.setPen(QPen(QColor(0x1f, 0x77, 0xb4), 1.0));
        for (const Region* r : s.document.allRegions) {
            const uint32_t n = r->points.size();
            line.resize(n + 1);
            for (uint32_t p = 0; p < n; ++p)
                line[p] = QPointF(r->points[p].x * s.fullScale + s.fullOffset.x(),
                                  r->points[p].z * s.fullScale + s.fullOffset.y());
            line[n] = line[0];
            painter.drawPolyline(line.data(), int(n + 1));
        }
    }
    ShowFrames(state);
}

// A view of a hundredth of the map's area, about the map's centre.
void ZoomedRepaint(benchmark::State& state) {
    Scene& s = *g_scene;
    const double scale = std::sqrt(double(kWidth) * kHeight * 100 / s.mapArea);
    const QPointF offset = QPointF(kWidth / 2.0, kHeight / 2.0) - s.mapCentre * scale;
    int frame = 0;
    for (auto _ : state) {
        s.map.SetView(scale, offset + QPointF(0.5 * (++frame & 1), 0));
        s.map.repaint();
    }
    ShowFrames(state);
    s.map.SetView(s.fullScale, s.fullOffset);
}

// The region nearest the map's centre, selected, and the widget position of its first vertex.
QPointF SelectCentralRegion(Scene& s) {
    s.map.SetView(s.fullScale, s.fullOffset);
    const int index = s.map.OutlineAt(QPointF(kWidth / 2.0, kHeight / 2.0));
    const int chosen = index >= 0 ? index : 0;
    s.map.SetSelectedRegion(chosen);
    const Vector3& p = s.document.allRegions[uint32_t(chosen)]->points[0];
    s.map.repaint();
    return s.map.ToWidget(QPointF(p.x, p.z));
}

void Send(QWidget& to, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, to.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&to, &event);
}

void DragRepaint(benchmark::State& state) {
    Scene& s = *g_scene;
    const QPointF vertex = SelectCentralRegion(s);
    Send(s.map, QEvent::MouseButtonPress, vertex, Qt::LeftButton);
    Send(s.map, QEvent::MouseMove, vertex + QPointF(6, 0), Qt::LeftButton);
    int frame = 0;
    for (auto _ : state) {
        Send(s.map, QEvent::MouseMove, vertex + QPointF(6 + (++frame & 7), 3), Qt::LeftButton);
        s.map.repaint();
    }
    Send(s.map, QEvent::MouseButtonRelease, vertex + QPointF(6, 3), Qt::NoButton);
    ShowFrames(state);
    s.edit.Stack()->undo();
}

void UndoStep(benchmark::State& state) {
    Scene& s = *g_scene;
    const QPointF vertex = SelectCentralRegion(s);
    Send(s.map, QEvent::MouseButtonPress, vertex, Qt::LeftButton);
    Send(s.map, QEvent::MouseMove, vertex + QPointF(20, 10), Qt::LeftButton);
    Send(s.map, QEvent::MouseButtonRelease, vertex + QPointF(20, 10), Qt::NoButton);
    QUndoStack* stack = s.edit.Stack();
    if (stack->count() != 1) {
        state.SkipWithError("the drag made no undo step");
        return;
    }
    for (auto _ : state) {
        if (stack->canUndo())
            stack->undo();
        else
            stack->redo();
        s.map.repaint();
    }
    ShowFrames(state);
    if (stack->canUndo()) stack->undo();
}

// Every region selected, then a press inside one of them off the selection's handles, and each
// frame one move of the drag with its repaint. The drag is dropped at the end.
void MoveAllPreview(benchmark::State& state) {
    Scene& s = *g_scene;
    s.map.SetView(s.fullScale, s.fullOffset);
    s.map.SelectAllRegions();
    const int steps = s.edit.Stack()->index();
    const QPointF from(kWidth / 2.0 + 37, kHeight / 2.0 + 23);
    if (s.map.OutlineAt(from) < 0) {
        state.SkipWithError("no region under the press");
        return;
    }
    s.map.repaint();
    Send(s.map, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Send(s.map, QEvent::MouseMove, from + QPointF(6, 0), Qt::LeftButton);
    s.map.repaint();
    int frame = 0;
    for (auto _ : state) {
        Send(s.map, QEvent::MouseMove, from + QPointF(6 + (++frame & 7), 3), Qt::LeftButton);
        s.map.repaint();
    }
    ShowFrames(state);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&s.map, &escape);
    Send(s.map, QEvent::MouseButtonRelease, from, Qt::NoButton);
    if (s.edit.Stack()->index() != steps)
        state.SkipWithError("the dropped drag changed the document");
    s.map.SetSelectedRegion(-1);
}

void Paste1000(benchmark::State& state) {
    Scene& s = *g_scene;
    s.map.SetView(s.fullScale, s.fullOffset);
    // With nothing selected, whichever case ran before: a selected region's shared vertices
    // would be looked up after each paste through an index built again.
    s.map.SetSelectedRegion(-1);
    s.map.repaint();
    // Regions from all over the map, as the clipboard holds them after a copy.
    std::vector<int> copied;
    for (int i = 0; i < 1000; ++i)
        copied.push_back(i * (kRegions / 1000));
    const std::unique_ptr<QMimeData> data(
        RecordsMimeData(s.document, Region::MAX_VERSION, RecordKind::Region, copied));
    QUndoStack* stack = s.edit.Stack();
    const double step = s.map.GridStep();
    for (auto _ : state) {
        RecordSet records;
        QString why;
        if (!ReadRecordsMimeData(data.get(), &records, &why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        MoveRecordSet(records, step, step);
        if (!s.edit.AppendRecords(records, QStringLiteral("粘贴"))) {
            state.SkipWithError(qPrintable(s.edit.LastRefusal()));
            return;
        }
        s.map.repaint();
        state.PauseTiming();
        stack->undo();
        stack->clear(); // the undone paste's records go here, not in the next paste
        state.ResumeTiming();
    }
    ShowFrames(state);
}

// The engine alone reads the file.
void Load(benchmark::State& state) {
    const QByteArray path = g_file.toLocal8Bit();
    for (auto _ : state) {
        Region doc;
        if (!doc.Load(path.constData())) {
            state.SkipWithError(doc.GetLastErrorText());
            return;
        }
        benchmark::DoNotOptimize(doc.allRegions.size());
    }
}

// The main window opens the file as the Open command does once it is chosen; the time ends
// when the region map has drawn the document. Each open replaces the last one's document.
void Open(benchmark::State& state) {
    CZonewrightDlg window(nullptr, CZonewrightDlg::StartState::Normal);
    ShowBenchWindow(window);
    const char* why = nullptr;
    for (auto _ : state)
        if (!OpenAndDraw(window, g_file, kRegions, &why)) {
            state.SkipWithError(why);
            return;
        }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The map's remembered settings stay apart from the user's.
    QStandardPaths::setTestModeEnabled(true);

    auto scene = std::make_unique<Scene>();
    FillDocument(scene->document);
    scene->edit.SetDocument(&scene->document);
    scene->map.resize(kWidth, kHeight);
    scene->map.SetEdit(&scene->edit);
    scene->map.show();
    while (!scene->map.windowHandle() || !scene->map.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    scene->map.FitAll();
    scene->fullScale = scene->map.Scale();
    scene->fullOffset = scene->map.ToWidget(QPointF(0, 0));
    QRectF bounds;
    for (const Region* r : scene->document.allRegions)
        for (const Vector3& p : r->points)
            bounds |= QRectF(p.x, p.z, 1e-6, 1e-6);
    scene->mapArea = bounds.width() * bounds.height();
    scene->mapCentre = bounds.center();
    g_scene = scene.get();

    // The window keeps its settings and recovery copies apart from the user's.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    g_file = dir.filePath(QStringLiteral("region.clt"));
    if (!dir.isValid() || !scene->document.Save(g_file.toLocal8Bit().constData(), 8)) {
        std::fprintf(stderr, "bench_app: cannot write %s\n", qPrintable(g_file));
        return 1;
    }

    const auto ms = benchmark::kMillisecond;
    for (const char* peer :
         {"full_repaint/vantor", "zoomed_repaint/full_repaint", "drag_repaint/full_repaint",
          "undo_step/full_repaint", "move_all_preview/full_repaint", "paste_1000/full_repaint"})
        benchmark::RegisterBenchmark(peer, FullRepaint)->Unit(ms);
    benchmark::RegisterBenchmark("full_repaint/polylines", Polylines)->Unit(ms);
    benchmark::RegisterBenchmark("zoomed_repaint/vantor", ZoomedRepaint)->Unit(ms);
    benchmark::RegisterBenchmark("drag_repaint/vantor", DragRepaint)->Unit(ms);
    benchmark::RegisterBenchmark("undo_step/vantor", UndoStep)->Unit(ms);
    benchmark::RegisterBenchmark("move_all_preview/vantor", MoveAllPreview)->Unit(ms);
    benchmark::RegisterBenchmark("paste_1000/vantor", Paste1000)->Unit(ms);
    benchmark::RegisterBenchmark("open/vantor", Open)->Unit(ms)->UseRealTime();
    benchmark::RegisterBenchmark("open/load", Load)->Unit(ms)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_scene = nullptr;
    return 0;
}
