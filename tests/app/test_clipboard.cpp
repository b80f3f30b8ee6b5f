// Cut, copy and paste of records through the system clipboard, driven by the keys: between two
// documents (records compared exactly, the text the same as `zwregion dump --json` of a file
// holding only them), through the text form a text editor gives back, cut and its undo back to
// the saved bytes, delete of several records in one step, unique names, paste at the map's cursor,
// text that is not records refused with the document unchanged, and text fields that keep Ctrl+C
// and Ctrl+V for their text.
#include "appfixture.h"

#include "documentedit.h"
#include "guildbuildingpage.h"
#include "recordclipboard.h"
#include "recordfields.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightdlg.h"

#include "region/region.h"
#include "region/regionjson.h"

#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

#include <cmath>
#include <cstring>

namespace {

// A second document: one region whose name the first document's regions do not have, and one
// named as the first document's first region, one transport box.
QString OtherRegionText() {
    return QStringLiteral("version 8\r\n"
                          "7\r\n"
                          "[region] 长安城 0 3\r\n"
                          "5 0 5\r\n"
                          "6 0 5\r\n"
                          "6 0 6\r\n"
                          "[region] 城门 1 3\r\n"
                          "50 0 50\r\n"
                          "60 0 50\r\n"
                          "60 0 60\r\n"
                          "[trans] 1 1 1 0 0\r\n"
                          "0 0 0\r\n"
                          "1 1 1\r\n"
                          "2 2 2\r\n");
}

bool SamePoints(const Region& a, const Region& b, float dx = 0, float dz = 0) {
    if (a.points.size() != b.points.size()) return false;
    for (uint32_t i = 0; i < a.points.size(); ++i) {
        const Vector3 moved{a.points[i].x + dx, a.points[i].y, a.points[i].z + dz};
        if (std::memcmp(&moved, &b.points[i], sizeof moved) != 0) return false;
    }
    return true;
}

bool Same(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(const TransportBox& a, const TransportBox& b) {
    return a.valueA == b.valueA && a.valueB == b.valueB && a.valueC == b.valueC &&
           a.valueD == b.valueD && a.valueE == b.valueE && a.index == b.index &&
           Same(a.vectorA, b.vectorA) && Same(a.vectorB, b.vectorB) && Same(a.vectorC, b.vectorC);
}
bool Same(const GuildBuilding& a, const GuildBuilding& b) {
    return a.valueA == b.valueA && a.valueB == b.valueB && a.valueC == b.valueC &&
           Same(a.vectorA, b.vectorA) && Same(a.vectorB, b.vectorB) && Same(a.vectorC, b.vectorC);
}

QString Name(const Region& region) {
    return ToQString(region.name);
}

} // namespace

class TestClipboard : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ScriptedDialog> from; // GoodRegionText
    std::unique_ptr<ScriptedDialog> to;   // OtherRegionText
    QString fromPath;

    static std::unique_ptr<ScriptedDialog> Open(const QString& path) {
        auto dlg = std::make_unique<ScriptedDialog>(QStringList{path});
        dlg->resize(1100, 700);
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg.get())) return nullptr;
        dlg->OnOpen();
        if (!WaitForRead(*dlg) || !dlg->DocumentComplete()) return nullptr;
        dlg->RegionView()->Map()->FitAll();
        return dlg;
    }
    // The keys go to the active window, as a user's do.
    static void Activate(CZonewrightDlg& dlg) {
        dlg.activateWindow();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
    }
    static void ClickRow(QTableView* view, int row, Qt::KeyboardModifiers mods = {}) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, rect.center());
    }
    static int Steps(const CZonewrightDlg& dlg) { return dlg.Edit()->Stack()->count(); }
    static QByteArray Bytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() {
        fromPath = WriteRegionFile(dir, QStringLiteral("from/region.clt"), GoodRegionText());
        const QString toPath =
            WriteRegionFile(dir, QStringLiteral("to/region.clt"), OtherRegionText());
        from = Open(fromPath);
        to = Open(toPath);
        QVERIFY(from && to);
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() {
        from.reset();
        to.reset();
    }

    void threeRegionsIntoAnotherDocument() {
        Activate(*from);
        QTableView* list = from->RegionView()->List();
        ClickRow(list, 0);
        ClickRow(list, 2, Qt::ShiftModifier);
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat(QLatin1String(kRecordsMimeType)));
        const QByteArray json = data->data(QLatin1String(kRecordsMimeType));
        QCOMPARE(data->text().toUtf8(), json);
        QCOMPARE(Steps(*from), 0); // a copy changes nothing

        // The text is what zwregion dump --json writes of a file holding just those regions.
        QString three = GoodRegionText();
        three.truncate(three.indexOf(QStringLiteral("[trans]")));
        const QString threePath = WriteRegionFile(dir, QStringLiteral("three.clt"), three);
        QProcess zwregion;
        zwregion.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zwregion"),
                       {QStringLiteral("dump"), QStringLiteral("--json"), threePath});
        QVERIFY(zwregion.waitForFinished(30000));
        QCOMPARE(zwregion.exitCode(), 0);
        QCOMPARE(zwregion.readAllStandardOutput().trimmed(), json);

        // In place into the other document: the same records at its end, one step, selected.
        Activate(*to);
        RegionMapView* map = to->RegionView()->Map();
        map->setFocus();
        QTest::keyClick(map, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        const Region& a = *from->Document();
        const Region& b = *to->Document();
        QCOMPARE(b.allRegions.size(), 5u);
        QCOMPARE(Steps(*to), 1);
        const QStringList inPlace = {QStringLiteral("城门 副本"), QStringLiteral("东 市"),
                                     QStringLiteral("擂台")};
        for (uint32_t i = 0; i < 3; ++i) {
            QCOMPARE(Name(*b.allRegions[2 + i]), inPlace[int(i)]);
            QCOMPARE(b.allRegions[2 + i]->type, a.allRegions[i]->type);
            QVERIFY(SamePoints(*a.allRegions[i], *b.allRegions[2 + i]));
        }
        QCOMPARE(b.typeZeroRegions.size(), 2u);
        QCOMPARE(b.typeOneRegions.size(), 2u);
        QCOMPARE(map->SelectedRegions(), QVector<int>({2, 3, 4}));

        // Pasted again one grid step off, named as duplicates are, then once more.
        map->SetGridStep(10);
        QTest::keyClick(map, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(map, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(b.allRegions.size(), 11u);
        QCOMPARE(Steps(*to), 3);
        const QStringList names = {QStringLiteral("城门 副本 2"),  QStringLiteral("东 市 副本"),
                                   QStringLiteral("擂台 副本"),    QStringLiteral("城门 副本 3"),
                                   QStringLiteral("东 市 副本 2"), QStringLiteral("擂台 副本 2")};
        for (uint32_t i = 0; i < 6; ++i) {
            QCOMPARE(Name(*b.allRegions[5 + i]), names[int(i)]);
            QVERIFY(SamePoints(*a.allRegions[i % 3], *b.allRegions[5 + i], 10, 10));
        }
        for (int i = 0; i < 3; ++i)
            to->Edit()->Stack()->undo();
        QCOMPARE(b.allRegions.size(), 2u);
        QCOMPARE(b.typeOneRegions.size(), 1u);
    }

    // Regions, boxes and buildings through the text a text editor hands back, edited there.
    void throughTheTextForm() {
        struct Case {
            int tab;
            int count; // of records copied
        } cases[] = {{0, 3}, {1, 2}, {2, 1}};
        for (const Case& c : cases) {
            Activate(*from);
            from->Tabs()->setCurrentIndex(c.tab);
            QTableView* view = c.tab == 0 ? from->RegionView()->List()
                               : c.tab == 1
                                   ? static_cast<QTableView*>(from->TransportView()->Table())
                                   : from->GuildBuildingView()->Table();
            ClickRow(view, 0);
            ClickRow(view, c.count - 1, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            QString text = QGuiApplication::clipboard()->text();
            // Edited as text: a name, and a number of every kind.
            text.replace(QStringLiteral("擂台"), QStringLiteral("新擂台"));
            text.replace(QStringLiteral("\"valueA\":31"), QStringLiteral("\"valueA\":310"));
            text.replace(QStringLiteral("\"valueA\":21"), QStringLiteral("\"valueA\":210"));
            QGuiApplication::clipboard()->setText(text);
            QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(
                QLatin1String(kRecordsMimeType)));

            Activate(*to);
            to->Tabs()->setCurrentIndex(c.tab);
            const int steps = Steps(*to);
            QTest::keyClick(to->Tabs()->currentWidget(), Qt::Key_V,
                            Qt::ControlModifier | Qt::AltModifier);
            QCOMPARE(Steps(*to), steps + 1);
            const Region& a = *from->Document();
            const Region& b = *to->Document();
            if (c.tab == 0) {
                QCOMPARE(b.allRegions.size(), 5u);
                QCOMPARE(Name(*b.allRegions[4]), QStringLiteral("新擂台"));
                for (uint32_t i = 0; i < 3; ++i)
                    QVERIFY(SamePoints(*a.allRegions[i], *b.allRegions[2 + i]));
            } else if (c.tab == 1) {
                QCOMPARE(b.transportBoxes.size(), 3u);
                TransportBox first = *a.transportBoxes[0], second = *a.transportBoxes[1];
                first.index = 1;
                second.index = 2;
                second.valueA = 210;
                QVERIFY(Same(*b.transportBoxes[1], first));
                QVERIFY(Same(*b.transportBoxes[2], second));
                QCOMPARE(to->TransportView()->SelectedRecords(), QVector<int>({1, 2}));
            } else {
                QCOMPARE(b.guildBuildings.size(), 1u);
                GuildBuilding building = *a.guildBuildings[0];
                building.valueA = 310;
                QVERIFY(Same(*b.guildBuildings[0], building));
            }
        }
        // Saved and read again, the pasted records are the same.
        QVERIFY(to->OnSave());
        Region read;
        QVERIFY(read.Load(to->DocumentPath().toLocal8Bit().constData()));
        const Region& b = *to->Document();
        QCOMPARE(read.allRegions.size(), 5u);
        for (uint32_t i = 0; i < 5; ++i) {
            QCOMPARE(Name(*read.allRegions[i]), Name(*b.allRegions[i]));
            QVERIFY(SamePoints(*read.allRegions[i], *b.allRegions[i]));
        }
        QCOMPARE(read.transportBoxes.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            QVERIFY(Same(*read.transportBoxes[i], *b.transportBoxes[i]));
        QCOMPARE(read.guildBuildings.size(), 1u);
        QVERIFY(Same(*read.guildBuildings[0], *b.guildBuildings[0]));
    }

    void cutAndUndoGiveBackTheSavedBytes() {
        const QByteArray saved = Bytes(fromPath);
        QVERIFY(!saved.isEmpty());
        Activate(*from);
        RegionMapView* map = from->RegionView()->Map();
        from->RegionView()->SelectRegions({0, 2}, 2);
        map->setFocus();
        QTest::keyClick(map, Qt::Key_X, Qt::ControlModifier);
        const Region& a = *from->Document();
        QCOMPARE(a.allRegions.size(), 1u);
        QCOMPARE(Name(*a.allRegions[0]), QStringLiteral("东 市"));
        QCOMPARE(Steps(*from), 1);
        // A box too, from its tab.
        from->Tabs()->setCurrentIndex(1);
        ClickRow(from->TransportView()->Table(), 0);
        QTest::keyClick(from->TransportView()->Table(), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(a.transportBoxes.size(), 1u);
        QCOMPARE(a.transportBoxes[0]->index, 0);
        QCOMPARE(a.transportBoxes[0]->valueA, 21);
        // What was cut pastes back.
        Region pasted;
        std::string error;
        QVERIFY(DocumentFromJsonText(QGuiApplication::clipboard()->text().toStdString(), pasted,
                                     error));
        QCOMPARE(pasted.transportBoxes.size(), 1u);
        QCOMPARE(pasted.transportBoxes[0]->valueA, 11);

        QTest::keyClick(from->TransportView()->Table(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(from->TransportView()->Table(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(a.allRegions.size(), 3u);
        QCOMPARE(a.transportBoxes.size(), 2u);
        QVERIFY(from->OnSave());
        QCOMPARE(Bytes(fromPath), saved);
    }

    // Delete takes every chosen record in one step, as cut does, from a list or from the map
    // while no vertex is chosen, and its undo gives them back.
    void deleteTakesEveryChosenRecord() {
        const QByteArray saved = Bytes(fromPath);
        QVERIFY(!saved.isEmpty());
        Activate(*from);
        QTableView* list = from->RegionView()->List();
        ClickRow(list, 0);
        ClickRow(list, 2, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Delete);
        const Region& a = *from->Document();
        QCOMPARE(a.allRegions.size(), 1u);
        QCOMPARE(Name(*a.allRegions[0]), QStringLiteral("东 市"));
        QCOMPARE(Steps(*from), 1);
        // On the map too, while no vertex is chosen.
        from->Edit()->Stack()->undo();
        RegionMapView* map = from->RegionView()->Map();
        from->RegionView()->SelectRegions({1, 2}, 2);
        map->setFocus();
        QTest::keyClick(map, Qt::Key_Delete);
        QCOMPARE(a.allRegions.size(), 1u);
        QCOMPARE(Name(*a.allRegions[0]), QStringLiteral("城门"));
        from->Edit()->Stack()->undo();
        from->Tabs()->setCurrentIndex(1);
        QTableView* boxes = from->TransportView()->Table();
        ClickRow(boxes, 0);
        ClickRow(boxes, 1, Qt::ShiftModifier);
        QTest::keyClick(boxes, Qt::Key_Delete);
        QCOMPARE(a.transportBoxes.size(), 0u);
        QTest::keyClick(boxes, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(a.allRegions.size(), 3u);
        QCOMPARE(a.transportBoxes.size(), 2u);
        QVERIFY(from->OnSave());
        QCOMPARE(Bytes(fromPath), saved);
    }

    void pastesCentredOnTheMapsCursor() {
        Activate(*from);
        from->RegionView()->SelectRegions({0, 1, 2}, 2);
        RegionMapView* source = from->RegionView()->Map();
        source->setFocus();
        QTest::keyClick(source, Qt::Key_C, Qt::ControlModifier);

        Activate(*to);
        RegionMapView* map = to->RegionView()->Map();
        map->setFocus();
        const QPoint at(map->width() / 3, map->height() / 2);
        // Without a button QTest::mouseMove only sets the cursor, which the offscreen platform
        // does not report: the move the map sees is sent as the window system would.
        QMouseEvent move(QEvent::MouseMove, at, map->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(map, &move);
        const QPointF target = map->ToWorld(at);
        const double scale = map->Scale();
        QTest::keyClick(map, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // Pasted where the user looks, so the view stays.
        QCOMPARE(map->Scale(), scale);
        QCOMPARE(map->ToWorld(at), target);
        const Region& b = *to->Document();
        QCOMPARE(b.allRegions.size(), 5u);
        // The three regions span x -300..400 and z -300..400, so their middle is (50, 50).
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (uint32_t i = 2; i < 5; ++i)
            for (const Vector3& p : b.allRegions[i]->points) {
                left = std::min(left, double(p.x));
                right = std::max(right, double(p.x));
                top = std::min(top, double(p.z));
                bottom = std::max(bottom, double(p.z));
            }
        QVERIFY(std::abs((left + right) / 2 - target.x()) < 1e-3);
        QVERIFY(std::abs((top + bottom) / 2 - target.y()) < 1e-3);
        QVERIFY(std::abs(right - left - 700) < 1e-3);
        // y is kept.
        QCOMPARE(b.allRegions[3]->points[0].y, 5.0f);
    }

    // The map takes regions added at the end (a paste), and their undo, without drawing every
    // region again: what it shows is what a map given the document afresh shows. The records
    // go in through the edit, as the paste puts them, but without its selection, which would
    // move the view and so draw everything anyway.
    void theMapDrawsAPasteAsAFreshMapDoes() {
        Activate(*from);
        from->RegionView()->SelectRegions({0, 1, 2}, 2);
        from->RegionView()->Map()->setFocus();
        QTest::keyClick(from->RegionView()->Map(), Qt::Key_C, Qt::ControlModifier);
        RecordSet records;
        QString why;
        QVERIFY(ReadRecordsMimeData(QGuiApplication::clipboard()->mimeData(), &records, &why));
        RegionMapView* map = to->RegionView()->Map();
        map->FitAll();
        map->SetView(map->Scale() * 0.8, map->ToWidget(QPointF(0, 0)));
        map->repaint(); // its layer is up to date before the paste
        // Inside the frame, which shows whether the map has the focus.
        const auto inside = [](const QImage& image) {
            return image.copy(image.rect().adjusted(2, 2, -2, -2));
        };
        const auto fresh = [&] {
            RegionMapView other;
            other.setFont(map->font());
            other.resize(map->size());
            other.SetEdit(to->Edit());
            other.show(); // its first resize fits the view
            if (!QTest::qWaitForWindowExposed(&other)) return QImage();
            other.SetView(map->Scale(), map->ToWidget(QPointF(0, 0)));
            return inside(other.grab().toImage());
        };
        QVERIFY(to->Edit()->AppendRecords(records, QStringLiteral("粘贴")));
        QCOMPARE(inside(map->grab().toImage()), fresh());
        to->Edit()->Stack()->undo();
        QCOMPARE(inside(map->grab().toImage()), fresh());
    }

    void textThatIsNoRecordsIsRefused() {
        struct Case {
            const char* name;
            QString text; // empty: an empty clipboard
            QString refusal;
        } cases[] = {
            {"empty", QString(), QStringLiteral("无法粘贴：剪贴板中没有可以粘贴的记录。")},
            {"words", QStringLiteral("长安城 0 3"),
             QStringLiteral("无法粘贴：剪贴板中的文本不是区域记录（zwregion dump --json "
                            "的形式）：not JSON: ")},
            {"shape", QStringLiteral(R"({"regions": [{"name": "a", "type": "0"}]})"),
             QStringLiteral("无法粘贴：剪贴板中的文本不是区域记录（zwregion dump --json "
                            "的形式）：/regions/0/type: expected a 32-bit integer")},
            {"no records", QStringLiteral("{}"),
             QStringLiteral("无法粘贴：剪贴板中的 JSON 没有记录。")},
            {"two points",
             QStringLiteral(
                 R"({"regions": [{"name": "a", "type": 0, "points": [[0,0,0],[1,0,1]]}]})"),
             QStringLiteral("无法粘贴：区域至少要有 3 个点")},
        };
        Activate(*from);
        RegionMapView* map = from->RegionView()->Map();
        map->setFocus();
        for (const Case& c : cases) {
            if (c.text.isEmpty())
                QGuiApplication::clipboard()->clear();
            else
                QGuiApplication::clipboard()->setText(c.text);
            QTest::keyClick(map, Qt::Key_V, Qt::ControlModifier);
            QVERIFY2(from->RegionView()->Refusal().startsWith(c.refusal),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name),
                                                             from->RegionView()->Refusal())));
            QCOMPARE(Steps(*from), 0);
            QCOMPARE(from->Document()->allRegions.size(), 3u);
        }
    }

    // Ctrl+C and Ctrl+V in the name filter and in a cell's editor are the text's.
    void textFieldsKeepTheirKeys() {
        Activate(*from);
        from->RegionView()->SelectRegions({0, 1, 2}, 2);
        auto* filter =
            from->RegionView()->findChild<QLineEdit*>(QStringLiteral("regionNameFilter"));
        QVERIFY(filter);
        filter->setFocus();
        QTest::keyClicks(filter, QStringLiteral("abc"));
        filter->selectAll();
        QTest::keyClick(filter, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
        QTest::keyClick(filter, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(filter, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(filter->text(), QStringLiteral("abcabc"));
        QCOMPARE(Steps(*from), 0);
        filter->clear();

        // Records on the clipboard; a cell's editor pastes their text, not them.
        from->RegionView()->SelectRegions({0}, 0);
        QTableView* list = from->RegionView()->List();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        const QString json = QGuiApplication::clipboard()->text();
        QVERIFY(json.startsWith(QStringLiteral("{\"ok\":true")));
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(editor->text(), json);
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(Steps(*from), 0);
        QCOMPARE(from->Document()->allRegions.size(), 3u);
    }

    void theMenusOfferTheCommands() {
        for (Command c : {Command::Cut, Command::Copy, Command::Paste, Command::PasteInPlace,
                          Command::PasteAtCursor}) {
            QAction* action = from->CommandAction(c);
            QVERIFY(from->MapMenu()->actions().contains(action));
            QVERIFY(from->RegionView()->List()->actions().contains(action));
            QVERIFY(from->TransportView()->Table()->actions().contains(action));
            QVERIFY(from->GuildBuildingView()->Table()->actions().contains(action));
        }
        QCOMPARE(from->CommandAction(Command::PasteAtCursor)->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    }
};

ZW_APP_TEST_MAIN(TestClipboard)
#include "test_clipboard.moc"
