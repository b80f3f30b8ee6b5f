// A value the reader could not parse ("abc" where a coordinate belongs): the status says so
// instead of "已完整读入", its cell is marked, the problem stays while the field holds what was
// read and goes once the user types a valid value (and comes back with undo), and a save keeps the
// token's text until its field is edited.
#include "appfixture.h"

#include "documentedit.h"
#include "documentpanel.h"
#include "guildbuildingpage.h"
#include "problemspanel.h"
#include "regionpage.h"
#include "transportpage.h"

#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUndoStack>

namespace {

QString FileText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll().mid(2); // after the byte-order mark
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}

} // namespace

class TestUnparsed : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void init() { QSettings().clear(); }

    void anUnparsedValueIsShownUntilItIsFixed() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("abc/region.clt"),
            QStringLiteral("version 8\r\n0\r\n[region] 甲 0 3\r\n0 0 0\r\n10 0 abc // 待定\r\n"
                           "10 0 10\r\n[region] 乙 0 3\r\n0 0 0\r\n5 0 0\r\n5 0 5\r\n"));
        ScriptedDialog dlg({path});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        DocumentPanel* panel = dlg.DocumentView();
        ProblemsPanel* problems = panel->Problems();
        QVERIFY2(panel->SummaryText().contains(QStringLiteral("已读入（1 个值无法解析")),
                 qPrintable(panel->SummaryText()));
        QVERIFY(!panel->SummaryText().contains(QStringLiteral("已完整读入")));
        QCOMPARE(dlg.Session()->Unparsed(), 1);
        QCOMPARE(problems->Count(), 1);
        QVERIFY(problems->LineText(0).contains(QStringLiteral("abc")));

        // Another record edited and saved: the token keeps its text, and its problem stays.
        RegionPage* page = dlg.RegionView();
        TypeIntoCell(page->List(), 1, 0, QStringLiteral("丙"));
        QVERIFY(dlg.OnSave());
        QVERIFY2(FileText(path).contains(QStringLiteral("10 0 abc // 待定")),
                 qPrintable(FileText(path)));
        QVERIFY(FileText(path).contains(QStringLiteral("丙")));
        QCOMPARE(problems->Count(), 1);

        // The cell of the value is marked with what the file held there.
        page->SelectRegion(0);
        const QTableWidgetItem* cell = page->PointTable()->item(1, 3);
        QVERIFY2(cell->toolTip().contains(QStringLiteral("第 5 行第 6 列的“abc”")),
                 qPrintable(cell->toolTip()));
        QVERIFY(cell->background().style() != Qt::NoBrush);
        QVERIFY(page->PointTable()->item(1, 1)->toolTip().isEmpty());

        // A valid value typed into the field: the problem, the mark and the status clear.
        TypeIntoCell(page->PointTable(), 1, 3, QStringLiteral("25"));
        QCOMPARE(dlg.Document()->allRegions[0]->points[1].z, 25.0f);
        QTRY_COMPARE(problems->Count(), 0);
        QVERIFY2(panel->SummaryText().contains(QStringLiteral("已完整读入")),
                 qPrintable(panel->SummaryText()));
        QCOMPARE(dlg.Session()->Unparsed(), 0);
        QVERIFY(page->PointTable()->item(1, 3)->toolTip().isEmpty());

        // Undone, the field holds what was read again.
        dlg.Edit()->Stack()->undo();
        QTRY_COMPARE(problems->Count(), 1);
        QVERIFY(panel->SummaryText().contains(QStringLiteral("1 个值无法解析")));
        dlg.Edit()->Stack()->redo();
        QTRY_COMPARE(problems->Count(), 0);

        // Saved, the file holds the value typed.
        QVERIFY(dlg.OnSave());
        QVERIFY2(FileText(path).contains(QStringLiteral("10 0 25 // 待定")),
                 qPrintable(FileText(path)));
        Region reread;
        QVERIFY(reread.Load(EngineText(path)));
        QCOMPARE(reread.allRegions[0]->points[1].z, 25.0f);
        QVERIFY(reread.GetLoadWarnings().empty());
    }

    // The transport and guild-building tables mark such values too, by the field the file left
    // unread, and the mark goes with the value typed over it.
    void recordTablesMarkUnparsedValues() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("tables/region.clt"),
            QStringLiteral("version 8\r\n0\r\n[region] 甲 0 3\r\n0 0 0\r\n10 0 0\r\n10 0 10\r\n"
                           "[trans] 101 1 abc 0 0\r\n1 2 3\r\n4 5 6\r\n7 8 9\r\n"
                           "[GuildBuilding] 1 2 3\r\n1 2 3\r\n4 why 6\r\n7 8 9\r\n"));
        ScriptedDialog dlg({path});
        dlg.resize(1100, 700);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.Session()->Unparsed(), 2);
        const struct {
            RecordTablePage* page;
            const char* field;
            const char* tip;
        } cases[] = {
            {dlg.TransportView(), "valueC", "第 7 行第 15 列的“abc”"},
            {dlg.GuildBuildingView(), "vectorB.y", "“why”"},
        };
        for (const auto& c : cases) {
            QTableWidget* table = c.page->Table();
            int column = -1;
            for (int i = 0; i < table->columnCount(); ++i)
                if (table->horizontalHeaderItem(i)->text() == QLatin1String(c.field)) column = i;
            QVERIFY2(column >= 0, c.field);
            const QTableWidgetItem* cell = table->item(0, column);
            QVERIFY2(cell->toolTip().contains(QString::fromUtf8(c.tip)),
                     qPrintable(cell->toolTip()));
            QVERIFY(cell->background().style() != Qt::NoBrush);
            QVERIFY(table->item(0, column == 1 ? 2 : 1)->toolTip().isEmpty());
        }
        dlg.Tabs()->setCurrentIndex(1);
        QTableWidget* boxes = dlg.TransportView()->Table();
        int valueC = -1;
        for (int i = 0; i < boxes->columnCount(); ++i)
            if (boxes->horizontalHeaderItem(i)->text() == QLatin1String("valueC")) valueC = i;
        TypeIntoCell(boxes, 0, valueC, QStringLiteral("7"));
        QTRY_COMPARE(dlg.Session()->Unparsed(), 1);
        QVERIFY(dlg.TransportView()->Table()->item(0, valueC)->toolTip().isEmpty());
    }
};

ZW_APP_TEST_MAIN(TestUnparsed)
#include "test_unparsed.moc"
