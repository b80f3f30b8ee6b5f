// A click on the map selects what `zwregion locate` finds first at the same map point: one
// geometry for the app and the tool, on edges, on vertices, inside self-intersecting outlines
// and far outside. Each point is clicked with the view set so that it lies on a whole pixel.
#include "appfixture.h"

#include "documentedit.h"
#include "regionmapview.h"

#include "region/region.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUndoStack>

#include <memory>

namespace {

struct Case {
    const char* name;
    double x, z;
    int expected; // the smallest region holding the point, -1 for none
};

// Region 0 and 1: squares of side 100 sharing the edge x = 100; 2: a triangle inside 0;
// 3: a bow tie (two triangles meeting at (350, 50)); 4: a five-pointed star, whose middle is
// outside by the even-odd rule.
std::unique_ptr<Region> TestDocument() {
    auto document = std::make_unique<Region>();
    document->headerValue = 0;
    AddTestRegion(*document, u"甲", 0, {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}});
    AddTestRegion(*document, u"乙", 1, {{100, 0, 0}, {200, 0, 0}, {200, 0, 100}, {100, 0, 100}});
    AddTestRegion(*document, u"丙", 2, {{20, 0, 20}, {60, 0, 20}, {20, 0, 60}});
    AddTestRegion(*document, u"丁", 3, {{300, 0, 0}, {400, 0, 100}, {400, 0, 0}, {300, 0, 100}});
    AddTestRegion(*document, u"戊", 4,
                  {{550, 0, 0}, {579, 0, 90}, {502, 0, 34}, {598, 0, 34}, {521, 0, 90}});
    return document;
}

const Case kCases[] = {
    {"inside one square", 150, 50, 1},
    {"inside the triangle within a square", 30, 30, 2},
    {"on a shared vertex, equal areas", 100, 0, 0},
    {"on a corner", 0, 0, 0},
    {"on the triangle's vertex", 20, 20, 2},
    {"on the far corner", 200, 100, 1},
    {"on the shared edge", 100, 50, 0},
    {"on the right edge", 200, 50, 1},
    {"on the bottom edge", 50, 100, 0},
    {"on the top edge", 150, 0, 1},
    {"on a slanted edge", 40, 40, 2},
    {"in the bow tie's left half", 325, 50, 3},
    {"in the bow tie's notch", 350, 25, -1},
    {"where the bow tie crosses", 350, 50, 3},
    {"in the star's point", 550, 20, 4},
    {"in the star's middle", 550, 50, -1},
    {"between the regions", 250, 50, -1},
    {"far outside", -100000, 5, -1},
    {"very far outside", 1e6, 1e6, -1},
};

// The first region `zwregion locate --json` names for each point of the table; -1 for none.
QVector<int> Located(const QTemporaryDir& dir, const QString& file) {
    QString points;
    for (const Case& c : kCases)
        points += QStringLiteral("%1 %2\n").arg(c.x, 0, 'g', 17).arg(c.z, 0, 'g', 17);
    const QString pointsFile = WriteFileBytes(dir, QStringLiteral("points.txt"), points.toUtf8());
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zwregion"),
               {QStringLiteral("locate"), QStringLiteral("--json"), QStringLiteral("--points"),
                pointsFile, file});
    if (!tool.waitForFinished(30000)) return {};
    QVector<int> found;
    const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    for (const QJsonValue& point : result.value(QStringLiteral("points")).toArray()) {
        const QJsonArray regions = point.toObject().value(QStringLiteral("regions")).toArray();
        found << (regions.isEmpty() ? -1 : regions.first().toObject().value("index").toInt());
    }
    return found;
}

} // namespace

class TestMapLocate : public QObject {
    Q_OBJECT

private slots:
    void aClickSelectsWhatLocateFinds() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("region.clt"));
        QVERIFY(TestDocument()->Save(QFile::encodeName(path).constData(), 8));
        Region document;
        QVERIFY(document.Load(QFile::encodeName(path).constData()));
        const QVector<int> located = Located(dir, path);
        QCOMPARE(located.size(), qsizetype(std::size(kCases)));

        DocumentEdit edit;
        edit.SetDocument(&document);
        RegionMapView map;
        map.resize(700, 300);
        map.SetEdit(&edit);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        const QPoint at(350, 150);
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const Case& c = kCases[i];
            map.SetSelectedRegion(-1);
            map.SetView(1.0, QPointF(at) - QPointF(c.x, c.z)); // the point on the pixel `at`
            QCOMPARE(map.ToWorld(QPointF(at)), QPointF(c.x, c.z));
            QTest::mouseClick(&map, Qt::LeftButton, {}, at);
            QVERIFY2(map.SelectedRegion() == located[qsizetype(i)],
                     qPrintable(QStringLiteral("%1: map %2, locate %3")
                                    .arg(QString::fromUtf8(c.name))
                                    .arg(map.SelectedRegion())
                                    .arg(located[qsizetype(i)])));
            QVERIFY2(map.SelectedRegion() == c.expected, c.name);
        }
    }

    // After an edit and its undo a click finds each region where it is now.
    void aClickFindsARegionWhereItIsNow() {
        auto document = TestDocument();
        DocumentEdit edit;
        edit.SetDocument(document.get());
        RegionMapView map;
        map.resize(700, 300);
        map.SetEdit(&edit);
        map.show();
        QVERIFY(QTest::qWaitForWindowExposed(&map));
        auto clickAt = [&](double x, double z) {
            map.SetSelectedRegion(-1);
            map.SetView(1.0, QPointF(350, 150) - QPointF(x, z));
            QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(350, 150));
            return map.SelectedRegion();
        };
        QCOMPARE(clickAt(30, 30), 2);
        QVERIFY(edit.SetRegionPoints(2, {{1020, 0, 20}, {1060, 0, 20}, {1020, 0, 60}}, {}));
        QCOMPARE(clickAt(30, 30), 0);
        QCOMPARE(clickAt(1030, 30), 2);
        edit.Stack()->undo();
        QCOMPARE(clickAt(1030, 30), -1);
        QCOMPARE(clickAt(30, 30), 2);
        // Inserted and removed regions move the others' indices.
        QVERIFY(edit.RemoveRegion(0));
        QCOMPARE(clickAt(30, 30), 1);
        QCOMPARE(clickAt(150, 50), 0);
        edit.Stack()->undo();
        QCOMPARE(clickAt(150, 50), 1);
    }
};

ZW_APP_TEST_MAIN(TestMapLocate)
#include "test_maplocate.moc"
