// The record views: selection between the region list and the map, the filters, the point
// table, the transport box's marks, and the map's zoom and pan.
#include "appfixture.h"

#include "documentedit.h"
#include "documentpanel.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

// A map of its own over a document of the given outlines: (type, (x, z) of each point).
struct StandaloneMap {
    // Builds regions straight in memory, with no file or dialog: x and z come from each QPointF
    // and y is 0. The map gets its size before its document, so that tests reading the fit right
    // after construction measure it for that size.
    StandaloneMap(const QSize& size, std::initializer_list<std::pair<int, QPolygonF>> outlines) {
        map.resize(size);
        for (const auto& [type, points] : outlines) {
            auto* region = new Region;
            region->type = type;
            for (const QPointF& p : points)
                region->points.push_back({float(p.x()), 0, float(p.y())});
            // The region made with new is handed to the document here, and nothing in this struct
            // deletes it.
            document.AddRegion(region);
        }
        edit.SetDocument(&document);
        map.SetEdit(&edit);
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // map goes before the edit it points to, and the edit before the document.
    Region document;
    DocumentEdit edit;
    RegionMapView map;
};

class TestRegionViews : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Made anew by init() and dropped by cleanup() for each test. The helpers below look the views
    // up from it on every call, so no pointer into an earlier dialog is kept.
    std::unique_ptr<ScriptedDialog> dlg;

    RegionPage* page() const { return dlg->RegionView(); }
    RegionMapView* map() const { return dlg->RegionView()->Map(); }

    // The widget pixel at the middle of a region's points.
    QPoint RegionCentre(int index) const {
        // Averages x and z over the points and maps the result with the present zoom and pan, so a
        // pixel obtained before the map moved is out of date afterwards. The region must have at
        // least one point, and the middle is sure to lie inside only when the outline is convex.
        const Region* region = dlg->Document()->allRegions[uint32_t(index)];
        QPointF sum;
        for (uint32_t i = 0; i < region->points.size(); ++i)
            sum += QPointF(region->points[i].x, region->points[i].z);
        return map()->ToWidget(sum / region->points.size()).toPoint();
    }

private slots:
    void init() {
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), GoodRegionText());
        dlg = std::make_unique<ScriptedDialog>(QStringList{path});
        dlg->resize(1100, 700);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->OnOpen();
        QVERIFY(WaitForRead(*dlg));
        QVERIFY(dlg->DocumentComplete());
    }
    void cleanup() { dlg.reset(); }

    void selectingInTheListHighlightsOnTheMap() {
        // Selecting centres the map on the region: centred first, the pixels compare.
        QVERIFY(map()->CentreOn(RecordKind::Region, 1));
        const QPoint centre = RegionCentre(1);
        const QColor before = map()->grab().toImage().pixelColor(centre);
        // A click on the second row of the list, as the user does it.
        QTableView* list = page()->List();
        const QRect row = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(page()->SelectedRegion(), 1);
        QCOMPARE(map()->SelectedRegion(), 1);
        QCOMPARE(RegionCentre(1), centre);
        const QColor after = map()->grab().toImage().pixelColor(centre);
        QVERIFY2(after != before, qPrintable(after.name()));
        // The highlight is the region's colour, filled more strongly than the others.
        const QColor type = RegionMapView::TypeColour(1);
        QVERIFY(std::abs(after.green() - type.green()) < std::abs(before.green() - type.green()));

        // Its points fill the point table, with y beside x and z.
        QCOMPARE(page()->PointTable()->rowCount(), 4);
        QCOMPARE(page()->PointTable()->item(0, 2)->data(Qt::DisplayRole).toDouble(), 5.0);
        QVERIFY(dlg->DocumentView()->RecordTitle().contains(QStringLiteral("东 市")));
        // name, type, number of points, the extent on each axis, then area and perimeter
        QCOMPARE(dlg->DocumentView()->RecordTable()->rowCount(), 8);
        QCOMPARE(dlg->DocumentView()->RecordTable()->item(4, 1)->text(), QStringLiteral("5 … 5"));

        list->clearSelection();
        QCOMPARE(map()->SelectedRegion(), -1);
        QCOMPARE(page()->PointTable()->rowCount(), 0);
    }

    void clickingOnTheMapSelectsInTheList() {
        QTest::mouseClick(map(), Qt::LeftButton, {}, RegionCentre(2));
        QCOMPARE(map()->SelectedRegion(), 2);
        const QModelIndexList rows = page()->List()->selectionModel()->selectedRows(0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().data().toString(), QStringLiteral("擂台"));
        // A click on empty ground keeps the selection.
        QTest::mouseClick(map(), Qt::LeftButton, {}, map()->ToWidget(QPointF(-900, 900)).toPoint());
        QCOMPARE(map()->SelectedRegion(), 2);
    }

    void pointTableAndVertexHandlesShowOneSelection() {
        page()->SelectRegion(1);
        QTableWidget* points = page()->PointTable();
        // The selection model lists rows in the order they were chosen, so they are sorted before
        // being compared.
        auto selectedRows = [points] {
            QVector<int> rows;
            for (const QModelIndex& index : points->selectionModel()->selectedRows())
                rows << index.row();
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        // A click on the third point's row chooses its vertex on the map.
        QTest::mouseClick(points->viewport(), Qt::LeftButton, {},
                          points->visualItemRect(points->item(2, 1)).center());
        QCOMPARE(map()->SelectedVertices(), QVector<int>{2});
        // Shift and a click on the first vertex adds it; the table follows.
        const Region* region = dlg->Document()->allRegions[1];
        // Worked out after SelectRegion(), because selecting centres the map and shifts the
        // vertex's pixel.
        const QPoint first =
            map()->ToWidget(QPointF(region->points[0].x, region->points[0].z)).toPoint();
        // Shift adds to the selection, where a plain click would put vertex 0 in place of vertex
        // 2.
        QTest::mouseClick(map(), Qt::LeftButton, Qt::ShiftModifier, first);
        QCOMPARE(map()->SelectedVertices(), (QVector<int>{0, 2}));
        QCOMPARE(selectedRows(), (QVector<int>{0, 2}));
        // An edit refills the table and keeps both.
        std::vector<Vector3> moved(region->points.begin(), region->points.end());
        // Vertex 1 is not among the selected ones, so its new height shows the refill without
        // touching rows 0 and 2.
        moved[1].y = 9;
        QVERIFY(dlg->Edit()->SetRegionPoints(1, moved, QStringLiteral("move")));
        QCOMPARE(points->item(1, 2)->data(Qt::DisplayRole).toDouble(), 9.0);
        QCOMPARE(selectedRows(), (QVector<int>{0, 2}));
        QCOMPARE(map()->SelectedVertices(), (QVector<int>{0, 2}));
    }

    void clickOnARegionTheFilterHidesKeepsTheFilterAndSaysSo() {
        // The filter leaves one region in the list and hides region 2, which the map still shows
        // and lets the user click.
        page()->SetNameFilter(QStringLiteral("城"));
        QCOMPARE(page()->VisibleRegionCount(), 1);
        QTest::mouseClick(map(), Qt::LeftButton, {}, RegionCentre(2));
        QCOMPARE(page()->VisibleRegionCount(), 1); // the filter stays
        QCOMPARE(page()->SelectedRegion(), 2);
        QCOMPARE(map()->SelectedRegion(), 2);
        // With its row hidden there is nothing to select in the list, so the page has to hold the
        // selection itself and not read it from the rows.
        QVERIFY(page()->List()->selectionModel()->selectedRows().isEmpty());
        QVERIFY2(page()->CountText().contains(QStringLiteral("“擂台”被筛选隐藏")),
                 qPrintable(page()->CountText()));
        QCOMPARE(page()->PointTable()->rowCount(), 3);
        // A filter that hides the selection keeps it, and says so.
        page()->SetNameFilter(QString());
        // Once the filter is lifted, the row is back and must be selected again without another
        // click.
        QCOMPARE(page()->List()->selectionModel()->selectedRows().first().data().toString(),
                 QStringLiteral("擂台"));
        page()->SetNameFilter(QStringLiteral("东"));
        QCOMPARE(page()->SelectedRegion(), 2);
        QVERIFY(page()->CountText().contains(QStringLiteral("被筛选隐藏")));
        page()->SetNameFilter(QString());
        QVERIFY(!page()->CountText().contains(QStringLiteral("被筛选隐藏")));
    }

    void filtersByNameAndType_data() {
        QTest::addColumn<QString>("name");
        // A plain number serves as column type; the test turns a negative one into std::nullopt,
        // which switches the type filter off.
        QTest::addColumn<int>("type"); // -1: every type
        QTest::addColumn<int>("visible");
        QTest::newRow("none") << QString() << -1 << 3;
        QTest::newRow("name part") << QStringLiteral("市") << -1 << 1;
        QTest::newRow("type 7") << QString() << 7 << 1;
        QTest::newRow("type 0 and name") << QStringLiteral("城") << 0 << 1;
        // Both filters must hold at once. The name with 城 belongs to a region of type 0, so asking
        // for type 1 as well leaves nothing.
        QTest::newRow("type 1, other name") << QStringLiteral("城") << 1 << 0;
        QTest::newRow("absent type") << QString() << 5 << 0;
        QTest::newRow("no such name") << QStringLiteral("xyz") << -1 << 0;
    }
    void filtersByNameAndType() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, visible);
        page()->SetNameFilter(name);
        page()->SetTypeFilter(type < 0 ? std::nullopt : std::optional<int>(type));
        QCOMPARE(page()->VisibleRegionCount(), visible);
    }

    void enterInTheNameFilterDoesNotOpen() {
        auto* filter = page()->findChild<QLineEdit*>(QStringLiteral("regionNameFilter"));
        QVERIFY(filter);
        filter->setText(QStringLiteral("门"));
        QTest::keyClick(filter, Qt::Key_Return);
        // startDirs gains one item per Open, which makes its size a count of the Opens so far.
        QVERIFY(dlg->chooser.startDirs.size() == 1); // only the Open of init()
        QCOMPARE(page()->VisibleRegionCount(), 1);
        // Return can trigger a dialog's default button, so the dialog must also still be there.
        QVERIFY(dlg->isVisible());
        // Enter elsewhere still runs Open.
        QTest::keyClick(page()->List(), Qt::Key_Return);
        QCOMPARE(dlg->chooser.startDirs.size(), 2);
    }

    void sortingKeepsTheRightRegionSelected() {
        QTableView* list = page()->List();
        list->sortByColumn(2, Qt::DescendingOrder); // by number of points
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("东 市"));
        list->sortByColumn(1, Qt::DescendingOrder); // by type: 7 first
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("擂台"));
        // The file read again keeps the order chosen and the name column filling the list.
        QVERIFY(dlg->OpenPath(QString(dlg->DocumentPath())));
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("擂台"));
        QCOMPARE(list->horizontalHeader()->sortIndicatorSection(), 1);
        QCOMPARE(list->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        list->selectRow(0);
        QCOMPARE(map()->SelectedRegion(), 2);
    }

    // Sorted by name the list orders names by their UTF-16 units (capitals first), equal names
    // in file order; the type and name filters keep that order.
    void sortingByNameAndFilteringWhileSorted() {
        const char* rows[][2] = {{"b", "1"}, {"A", "0"}, {"a", "1"}, {"门", "0"},
                                 {"B", "1"}, {"a", "0"}, {"Ab", "1"}};
        QString text = QStringLiteral("version 8\r\n0\r\n");
        for (const auto& row : rows)
            text += QStringLiteral("[region] %1 %2 3 0 0 0 1 0 0 0 0 1\r\n")
                        .arg(QString::fromUtf8(row[0]), QString::fromUtf8(row[1]));
        QVERIFY(dlg->OpenPath(WriteRegionFile(dir, QStringLiteral("names.clt"), text)));
        QTableView* list = page()->List();
        const auto shown = [list] {
            QStringList names;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                names << list->model()->index(row, 0).data().toString();
            return names.join(u' ');
        };
        QHeaderView* header = list->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(shown(), QStringLiteral("A Ab B a a b 门"));
        list->selectRow(4); // the second "a"
        QCOMPARE(map()->SelectedRegion(), 5);

        auto* types = page()->findChild<QComboBox*>(QStringLiteral("regionTypeFilter"));
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down); // 类型 0
        QCOMPARE(shown(), QStringLiteral("A a 门"));
        QTest::keyClick(types, Qt::Key_Down); // 类型 1
        QCOMPARE(shown(), QStringLiteral("Ab B a b"));
        auto* names = page()->findChild<QLineEdit*>(QStringLiteral("regionNameFilter"));
        names->setFocus();
        QTest::keyClicks(names, QStringLiteral("A"));
        QCOMPARE(shown(), QStringLiteral("Ab a"));
        QTest::keyClick(names, Qt::Key_Backspace);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Home); // 全部类型
        QCOMPARE(shown(), QStringLiteral("A Ab B a a b 门"));
    }

    void selectingABoxMarksItsPointsOnTheMap() {
        QTableWidget* boxes = dlg->TransportView()->Table();
        // The transport tab is brought to the front first, since the record panel follows the tab
        // in front.
        dlg->Tabs()->setCurrentIndex(1);
        boxes->selectRow(1);
        const QVector<RegionMapView::Marker>& marks = map()->Markers();
        QCOMPARE(marks.size(), 3);
        // vectorA, vectorB, vectorC of the second box, as (x, z).
        QCOMPARE(marks[0].position, QPointF(-50, -60));
        QCOMPARE(marks[1].position, QPointF(-10, -20));
        QCOMPARE(marks[2].position, QPointF(-30, -40));
        QVERIFY(marks[0].label.contains(QStringLiteral("vectorA")));
        QVERIFY(dlg->DocumentView()->RecordTitle().contains(QStringLiteral("传送框 1")));
        // The record panel shows the record of the tab in front only.
        dlg->Tabs()->setCurrentIndex(0);
        QVERIFY(!dlg->DocumentView()->RecordTitle().contains(QStringLiteral("传送框")));
        dlg->Tabs()->setCurrentIndex(1);
        QVERIFY(dlg->DocumentView()->RecordTitle().contains(QStringLiteral("传送框 1")));
        // Without a selected box the map must not go on showing the marks of the last one.
        boxes->clearSelection();
        QVERIFY(map()->Markers().isEmpty());
        dlg->Tabs()->setCurrentIndex(0);
    }

    void recordTablesReportPositionsWhateverTheSorting() {
        TransportPage* boxes = dlg->TransportView();
        QSignalSpy selected(boxes, &RecordTablePage::RecordSelected);
        // With box 1 in row 0 and box 0 in row 1, a row number passed on by mistake would differ
        // from the record's position.
        boxes->Table()->sortByColumn(0, Qt::DescendingOrder); // box 1 on top
        boxes->Table()->selectRow(0);
        QCOMPARE(selected.last().at(0).toInt(), 1);
        boxes->SelectRecord(0);
        QCOMPARE(selected.last().at(0).toInt(), 0);
        // SelectRecord() took the position 0, which the sorted table shows in row 1.
        QCOMPARE(boxes->Table()->selectedItems().first()->row(), 1);
        // The file has two boxes, so 7 is out of range. That clears the selection and reports -1,
        // rather than keeping box 0.
        boxes->SelectRecord(7); // no such box
        QVERIFY(boxes->Table()->selectedItems().isEmpty());
        QCOMPARE(selected.last().at(0).toInt(), -1);
    }

    void wheelZoomsAboutTheCursorAndDragPans() {
        const QPoint at = RegionCentre(0);
        const QPointF world = map()->ToWorld(at);
        const double scale = map()->Scale();
        QWheelEvent wheel(at, map()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(map(), &wheel);
        QVERIFY(map()->Scale() > scale);
        QVERIFY((map()->ToWidget(world) - QPointF(at)).manhattanLength() < 0.01);

        // Dragging an unselected region pans (empty ground draws a band).
        QVERIFY(map()->SelectedRegion() != 0);
        const QPointF before = map()->ToWorld(QPointF(10, 10));
        QTest::mousePress(map(), Qt::LeftButton, {}, at);
        QTest::mouseMove(map(), at + QPoint(30, 0));
        QTest::mouseMove(map(), at + QPoint(60, 40));
        QTest::mouseRelease(map(), Qt::LeftButton, {}, at + QPoint(60, 40));
        const QPointF after = map()->ToWorld(QPointF(10, 10));
        QVERIFY(std::abs((before.x() - after.x()) * map()->Scale() - 60) < 0.01);
        QVERIFY(std::abs((before.y() - after.y()) * map()->Scale() - 40) < 0.01);
        QVERIFY(page()->CursorText().contains(QStringLiteral("x =")));
    }

    void farCoordinatesPaintWithoutHanging() {
        // Far from the origin a grid step is lost in the coordinates' rounding.
        StandaloneMap standalone(
            QSize(400, 300),
            {{0, QPolygonF({QPointF(0, 0), QPointF(1e30, 0), QPointF(3e38, 3e38)})}});
        // The last point, 3e38, is close to the largest float, about 3.4e38, so sums or products
        // of such coordinates overflow in that type.
        RegionMapView& far = standalone.map;
        QVERIFY(!far.grab().isNull());
        // The map is painted again at high zoom, where the outline reaches far beyond the widget.
        // A loop stepping through it or through the grid would not come back from the grab below.
        for (int i = 0; i < 80; ++i) // zoomed in as far as it goes
            QTest::keyClick(&far, Qt::Key_Plus);
        QVERIFY(!far.grab().isNull());
    }

    void fitUsesMostOfTheMap_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("large") << QSize(600, 400);
        QTest::newRow("low") << QSize(200, 60);
        QTest::newRow("below the smallest size") << QSize(40, 30);
    }
    void fitUsesMostOfTheMap() {
        QFETCH(QSize, size);
        StandaloneMap standalone(
            size,
            {{0, QPolygonF({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)})}});
        RegionMapView& square = standalone.map;
        // The square runs from 0 to 10 in x and z, so this difference is the length of its side in
        // pixels.
        const double side = square.ToWidget(QPointF(10, 10)).y() - square.ToWidget(QPointF()).y();
        // Measured against the widget's actual height, because resize() does not go below a
        // widget's minimum size. The sizes are wider than high, so the height sets the limit: at
        // 600 by 400 the side must lie between 300 and 400.
        QVERIFY2(side >= 0.75 * square.height(), qPrintable(QString::number(side)));
        QVERIFY(side <= square.height());
    }

    void legendShowsOnlyWhereItFits_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shown");
        QTest::newRow("large map") << QSize(600, 400) << true;
        QTest::newRow("low map") << QSize(400, 90) << false;
        QTest::newRow("narrow map") << QSize(120, 400) << false;
    }
    void legendShowsOnlyWhereItFits() {
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        StandaloneMap standalone(size, {});
        // Inserts six regions of types 0 to 5 through the edit, after the map was attached, so the
        // map has to take up the additions. Each has three points in a row along z, at x equal to
        // its type.
        for (int type = 0; type < 6; ++type)
            QVERIFY(standalone.edit.InsertRegion(
                type, {{}, type, {{float(type), 0, 0}, {float(type), 0, 1}, {float(type), 0, 2}}}));
        RegionMapView& six = standalone.map;
        const QRect legend = six.LegendRect();
        // An empty rectangle is how the map reports that it draws no legend.
        QCOMPARE(!legend.isEmpty(), shown);
        if (shown) QVERIFY(six.rect().contains(legend));
    }

    // A region with a coordinate that is not finite, as a file can hold it, is left out of the
    // drawing, the bounds and the hit tests; the map shows the others as it would without it.
    void aNonFiniteCoordinateLeavesOnlyItsRegionOut_data() {
        QTest::addColumn<QString>("point");
        QTest::newRow("x not a number") << QStringLiteral("nan 0 50");
        QTest::newRow("z infinite") << QStringLiteral("50 0 inf");
        QTest::newRow("x minus infinity") << QStringLiteral("-inf 0 50");
        QTest::newRow("y not a number") << QStringLiteral("250 nan 50");
    }
    void aNonFiniteCoordinateLeavesOnlyItsRegionOut() {
        QFETCH(QString, point);
        const QString square = QStringLiteral("version 8\r\n0\r\n[region] 甲 0 4\r\n0 0 0\r\n"
                                              "100 0 0\r\n100 0 100\r\n0 0 100\r\n");
        const QString odd =
            QStringLiteral("[region] 乙 7 3\r\n200 0 0\r\n%1\r\n300 0 100\r\n").arg(point);
        Region with, without;
        QVERIFY(with.Load(
            QFile::encodeName(WriteRegionFile(dir, QStringLiteral("with.clt"), square + odd))
                .constData()));
        QVERIFY(without.Load(
            QFile::encodeName(WriteRegionFile(dir, QStringLiteral("without.clt"), square))
                .constData()));
        DocumentEdit withEdit, withoutEdit;
        withEdit.SetDocument(&with);
        withoutEdit.SetDocument(&without);
        RegionMapView withMap, withoutMap;
        for (auto [map, edit] :
             {std::pair(&withMap, &withEdit), std::pair(&withoutMap, &withoutEdit)}) {
            map->resize(400, 300);
            map->SetEdit(edit);
            map->show();
            QVERIFY(QTest::qWaitForWindowExposed(map));
        }
        QCOMPARE(withMap.OutlineCount(), 2);
        QCOMPARE(withMap.Scale(), withoutMap.Scale());
        QCOMPARE(withMap.ToWorld(QPointF(0, 0)), withoutMap.ToWorld(QPointF(0, 0)));
        // Inside the frame, which shows the focus that only one of them can have.
        const QRect inner = withMap.rect().adjusted(3, 3, -3, -3);
        QCOMPARE(withMap.grab().toImage().copy(inner), withoutMap.grab().toImage().copy(inner));
        QCOMPARE(withMap.OutlineAt(withMap.ToWidget(QPointF(250, 30))), -1);
        QVERIFY(!withMap.CentreOn(RecordKind::Region, 1));
        QVERIFY(!withMap.ZoomToSelection());
        // Chosen in the list, it stays selected but has nothing to draw or edit on the map.
        withMap.SetSelectedRegion(1);
        QCOMPARE(withMap.SelectedRegion(), 1);
        QVERIFY(!withMap.ZoomToSelection());
        QCOMPARE(withMap.grab().toImage().copy(inner), withoutMap.grab().toImage().copy(inner));
        QTest::keyClick(&withMap, Qt::Key_Home);
        QCOMPARE(withMap.Scale(), withoutMap.Scale());
    }

    void mapShowsXAcrossAndZDown() {
        // Region 1 lies at larger x and z than region 0: right of it and below it.
        const QPoint r0 = RegionCentre(0);
        const QPoint r1 = RegionCentre(1);
        // Larger z is further down the widget, so the vertical axis is not flipped as in a usual
        // plot.
        QVERIFY(r1.x() > r0.x());
        QVERIFY(r1.y() > r0.y());
        QCOMPARE(map()->OutlineAt(r1), 1);
        // Outside the outlines the answer is -1, the same value the map gives for no selection.
        QCOMPARE(map()->OutlineAt(map()->ToWidget(QPointF(1000, 1000)).toPoint()), -1);
    }
};

ZW_APP_TEST_MAIN(TestRegionViews)
#include "test_regionviews.moc"
