// Many regions at once in the main window: zoom to the selection shows all of it, a record
// chosen in the list is zoomed in on when it would be drawn tiny (and otherwise only brought into
// view), regions are selected by type from the map's menu, the record panel gives a region's area
// and perimeter and edits every selected region at once in one undo step, the name staying
// read-only for several.
#include "appfixture.h"

#include "documentedit.h"
#include "documentpanel.h"
#include "guildbuildingpage.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "regiontypechooser.h"
#include "transportpage.h"
#include "zonewrightres.h"

#include "region/region.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

namespace {

// 0: a large square; 1: a tiny triangle inside it; 2: a square far to its right; 3: a triangle
// of type 0 below the large square.
QString ManyRegionsText() {
    return QStringLiteral("version 8\r\n0\r\n"
                          "[region] 大 0 4 0 0 0 1000 0 0 1000 0 1000 0 0 1000\r\n"
                          "[region] 小 1 3 500 0 500 501 0 500 501 0 501\r\n"
                          "[region] 远 7 4 3000 0 0 3400 0 0 3400 0 400 3000 0 400\r\n"
                          "[region] 角 0 3 0 0 1200 100 0 1200 0 0 1300\r\n");
}

} // namespace

class TestManyRecords : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ScriptedDialog> dlg;

    RegionPage* page() const { return dlg->RegionView(); }
    RegionMapView* map() const { return dlg->RegionView()->Map(); }
    const Region& R(int i) const { return *dlg->Document()->allRegions[uint32_t(i)]; }
    QUndoStack* Stack() const { return dlg->Edit()->Stack(); }
    QTableWidget* Panel() const { return dlg->DocumentView()->RecordTable(); }

    void ClickRow(int row, Qt::KeyboardModifiers mods = {}) {
        QTableView* list = page()->List();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, rect.center());
    }
    // The region's outline as drawn, in widget pixels.
    QRectF Drawn(int index) const {
        QRectF box;
        for (const Vector3& p : R(index).points)
            box |= QRectF(map()->ToWidget(QPointF(p.x, p.z)), QSizeF(0.01, 0.01));
        return box;
    }
    int PanelRow(const QString& field) const {
        for (int row = 0; row < Panel()->rowCount(); ++row)
            if (Panel()->item(row, 0)->text() == field) return row;
        return -1;
    }
    // Chooses `command`'s entry of the map's menu with the mouse.
    void ChooseFromMapMenu(Command command) {
        map()->setFocus();
        QTest::keyClick(map(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = dlg->MapMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction* action = dlg->CommandAction(command);
        QVERIFY(menu->actions().contains(action) && action->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        QTRY_VERIFY(!menu->isVisible());
    }

private slots:
    void init() {
        const QString path = WriteRegionFile(dir, QStringLiteral("region.clt"), ManyRegionsText());
        dlg = std::make_unique<ScriptedDialog>(QStringList{path});
        QVERIFY(ShowAndOpen(*dlg));
        QCOMPARE(int(dlg->Document()->allRegions.size()), 4);
        map()->FitAll();
    }
    void cleanup() { dlg.reset(); }

    // F, and the map's menu, show every selected region whole.
    void zoomToSelectionShowsTheWholeSelection() {
        ClickRow(1);
        ClickRow(2, Qt::ControlModifier);
        QCOMPARE(map()->SelectedRegions(), QVector<int>({1, 2}));
        map()->setFocus();
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(map(), Qt::Key_Plus);
        QVERIFY(!QRectF(map()->rect()).contains(Drawn(1) | Drawn(2)));
        QTest::keyClick(map(), Qt::Key_F);
        const QRectF both = Drawn(1) | Drawn(2);
        QVERIFY(QRectF(map()->rect()).contains(both));
        QVERIFY(both.width() >= 0.75 * map()->width());
        const double scale = map()->Scale();
        map()->FitAll();
        ChooseFromMapMenu(Command::ZoomToSelection);
        QCOMPARE(map()->Scale(), scale);
    }

    // A record chosen in the list: zoomed in on when it would be drawn smaller than 40
    // pixels; the zoom kept otherwise, the record centred only when it is out of view.
    void aRecordChosenInTheListComesIntoView() {
        const double fitted = map()->Scale();
        QVERIFY(Drawn(1).width() < 1);
        const QPointF origin = map()->ToWidget(QPointF(0, 0));
        ClickRow(2); // in view and large enough: the view stays
        QCOMPARE(map()->Scale(), fitted);
        QCOMPARE(map()->ToWidget(QPointF(0, 0)), origin);
        ClickRow(1); // tiny: zoomed in, centred
        QVERIFY2(Drawn(1).width() >= RegionMapView::MIN_REVEAL_PIXELS,
                 qPrintable(QString::number(Drawn(1).width())));
        const QPointF centre = Drawn(1).center();
        QVERIFY(std::abs(centre.x() - map()->width() / 2.0) < 1);
        QVERIFY(std::abs(centre.y() - map()->height() / 2.0) < 1);
        ClickRow(0); // larger than the view: zoomed out until it fits
        QVERIFY(QRectF(map()->rect()).contains(Drawn(0)));
        const double large = map()->Scale();
        ClickRow(2); // out of view at that zoom: centred, the zoom kept
        QCOMPARE(map()->Scale(), large);
        QVERIFY(QRectF(map()->rect()).contains(Drawn(2)));
        QVERIFY(std::abs(Drawn(2).center().x() - map()->width() / 2.0) < 1);
    }

    // 按类型选择... from the map's menu: Space checks a type, 确定 selects its regions.
    void selectByTypeChoosesEveryRegionOfTheTypes() {
        ClickRow(1);
        ChooseFromMapMenu(Command::SelectByType);
        RegionTypeChooser* chooser = nullptr;
        QTRY_VERIFY((chooser = dlg->findChild<RegionTypeChooser*>()) && chooser->isVisible());
        QListWidget* types = chooser->List();
        QCOMPARE(types->count(), 3);
        QCOMPARE(types->item(0)->text(), QStringLiteral("类型 0（2 个）"));
        QCOMPARE(chooser->Chosen(), std::set<int32_t>({1})); // the selected region's type
        types->setFocus();
        types->setCurrentRow(0);
        QTest::keyClick(types, Qt::Key_Space); // type 0 too
        QTest::keyClick(types, Qt::Key_Down);
        QTest::keyClick(types, Qt::Key_Space); // and type 1 no more
        QCOMPARE(chooser->Chosen(), std::set<int32_t>({0}));
        auto* buttons = chooser->findChild<QDialogButtonBox*>();
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 3}));
        // The list holds the same rows, whole, and the one selected before no more.
        QItemSelectionModel* rows = page()->List()->selectionModel();
        for (int row = 0; row < 4; ++row)
            QCOMPARE(rows->isRowSelected(row), row == 0 || row == 3);
        QCOMPARE(rows->selectedRows().size(), 2);
        QVERIFY(dlg->DocumentView()->RecordTitle().endsWith(QStringLiteral("2 个区域")));
        // With none checked 确定 cannot be pressed.
        ChooseFromMapMenu(Command::SelectByType);
        QTRY_VERIFY((chooser = dlg->findChild<RegionTypeChooser*>()) && chooser->isVisible());
        chooser->List()->setFocus();
        chooser->List()->setCurrentRow(0);
        QTest::keyClick(chooser->List(), Qt::Key_Space);
        QVERIFY(
            !chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
        QTest::keyClick(chooser, Qt::Key_Escape);
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 3}));
    }

    // The panel gives a region's area and perimeter seen from above; several differ.
    void thePanelShowsAreaAndPerimeter() {
        const struct {
            int row;
            const char* area;
            const char* perimeter;
        } cases[] = {{0, "1000000.00", "4000.00"}, {1, "0.50", "3.41"}};
        for (const auto& c : cases) {
            ClickRow(c.row);
            QCOMPARE(Panel()->item(PanelRow(QStringLiteral("面积")), 1)->text(),
                     QLatin1String(c.area));
            QCOMPARE(Panel()->item(PanelRow(QStringLiteral("周长")), 1)->text(),
                     QLatin1String(c.perimeter));
        }
        ClickRow(0, Qt::ControlModifier);
        QCOMPARE(Panel()->item(PanelRow(QStringLiteral("面积")), 1)->text(),
                 QStringLiteral("多个值"));
    }

    // Typed into the record panel: every selected region's type in one step, undone as one.
    void thePanelEditsEverySelectedRegion() {
        ClickRow(0);
        ClickRow(2, Qt::ControlModifier);
        QCOMPARE(Panel()->item(PanelRow(QStringLiteral("类型")), 1)->text(),
                 QStringLiteral("多个值"));
        const int steps = Stack()->count();
        TypeIntoCell(Panel(), PanelRow(QStringLiteral("类型")), 1, QStringLiteral("12"));
        QCOMPARE(Stack()->count(), steps + 1);
        QCOMPARE(R(0).type, 12);
        QCOMPARE(R(2).type, 12);
        QCOMPARE(R(1).type, 1);
        QCOMPARE(Panel()->item(PanelRow(QStringLiteral("类型")), 1)->text(), QStringLiteral("12"));
        QCOMPARE(map()->SelectedRegions(), QVector<int>({0, 2})); // the selection stays
        // Text that is no integer is refused, and says so.
        TypeIntoCell(Panel(), PanelRow(QStringLiteral("类型")), 1, QStringLiteral("x"));
        QCOMPARE(Stack()->count(), steps + 1);
        QVERIFY(dlg->DocumentView()->Refusal().contains(QStringLiteral("不是整数")));
        // The name of several cannot be edited: Enter opens no editor.
        Panel()->setFocus();
        Panel()->setCurrentCell(PanelRow(QStringLiteral("名称")), 1);
        QTest::keyClick(Panel(), Qt::Key_Return);
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        Stack()->undo();
        QCOMPARE(R(0).type, 0);
        QCOMPARE(R(2).type, 7);
        // One region: its name edits in the panel too.
        ClickRow(1);
        TypeIntoCell(Panel(), PanelRow(QStringLiteral("名称")), 1, QStringLiteral("Small"));
        QCOMPARE(ToQString(R(1).name), QStringLiteral("Small"));
    }

    // A transport box's and a guild building's fields edit in the panel too, each one step;
    // a box's index stays read-only.
    void thePanelEditsABoxAndABuilding() {
        const QString path = WriteRegionFile(dir, QStringLiteral("good.clt"), GoodRegionText());
        ScriptedDialog good({path});
        QVERIFY(ShowAndOpen(good));
        QTableWidget* panel = good.DocumentView()->RecordTable();
        const auto row = [panel](const QString& field) {
            for (int r = 0; r < panel->rowCount(); ++r)
                if (panel->item(r, 0)->text() == field) return r;
            return -1;
        };
        QTest::mouseClick(good.Tabs()->tabBar(), Qt::LeftButton, {},
                          good.Tabs()->tabBar()->tabRect(zw::kTransportTab).center());
        good.TransportView()->SelectRecord(1);
        TypeIntoCell(panel, row(QStringLiteral("valueC")), 1, QStringLiteral("99"));
        QCOMPARE(good.Document()->transportBoxes[1]->valueC, 99);
        QCOMPARE(good.Edit()->Stack()->count(), 1);
        QVERIFY(!(panel->item(row(QStringLiteral("index")), 1)->flags() & Qt::ItemIsEditable));
        QTest::mouseClick(good.Tabs()->tabBar(), Qt::LeftButton, {},
                          good.Tabs()->tabBar()->tabRect(zw::kGuildBuildingTab).center());
        good.GuildBuildingView()->SelectRecord(0);
        TypeIntoCell(panel, row(QStringLiteral("vectorB.z")), 1, QStringLiteral("-7.5"));
        QCOMPARE(good.Document()->guildBuildings[0]->vectorB.z, -7.5f);
        TypeIntoCell(panel, row(QStringLiteral("valueA")), 1, QStringLiteral("1.5"));
        QVERIFY(good.DocumentView()->Refusal().contains(QStringLiteral("不是整数")));
        QCOMPARE(good.Edit()->Stack()->count(), 2);
    }

    // A shared point's x typed into the point table moves the neighbour's vertex on it too,
    // and the table's buttons insert into and delete from both regions.
    void thePointTableMovesSharedVertices() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("shared.clt"),
            QStringLiteral("version 8\r\n0\r\n"
                           "[region] 西 0 4 0 0 0 100 0 0 100 0 100 0 0 100\r\n"
                           "[region] 东 0 4 100 5 0 200 5 0 200 5 100 100 5 100\r\n"));
        ScriptedDialog shared({path});
        QVERIFY(ShowAndOpen(shared));
        RegionPage* regions = shared.RegionView();
        regions->SelectRegion(0);
        TypeIntoCell(regions->PointTable(), 1, 1, QStringLiteral("120.5"));
        const Region& east = *shared.Document()->allRegions[1];
        QCOMPARE(shared.Document()->allRegions[0]->points[1].x, 120.5f);
        QCOMPARE(east.points[0].x, 120.5f);
        QCOMPARE(east.points[0].y, 5.0f);
        QCOMPARE(east.points[3].x, 100.0f);
        QCOMPARE(shared.Edit()->Stack()->count(), 1);
        // Its height alone changes only the region's own point.
        TypeIntoCell(regions->PointTable(), 1, 2, QStringLiteral("9"));
        QCOMPARE(shared.Document()->allRegions[0]->points[1].y, 9.0f);
        QCOMPARE(east.points[0].y, 5.0f);
        shared.Edit()->Stack()->undo();
        shared.Edit()->Stack()->undo();
        QCOMPARE(east.points[0].x, 100.0f);
        // 插入点 on the shared edge puts the point into both; 删除点 takes it out of both.
        regions->PointTable()->selectRow(1);
        QTest::mouseClick(regions->InsertPointButton(), Qt::LeftButton);
        QCOMPARE(shared.Document()->allRegions[0]->points.size(), 5u);
        QCOMPARE(east.points.size(), 5u);
        QCOMPARE(east.points[4].z, 50.0f);
        QCOMPARE(regions->PointTable()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(regions->PointTable()->selectionModel()->selectedRows().first().row(), 2);
        QTest::mouseClick(regions->DeletePointButton(), Qt::LeftButton);
        QCOMPARE(shared.Document()->allRegions[0]->points.size(), 4u);
        QCOMPARE(east.points.size(), 4u);
        QCOMPARE(shared.Edit()->Stack()->count(), 2);
    }
};

ZW_APP_TEST_MAIN(TestManyRecords)
#include "test_manyrecords.moc"
