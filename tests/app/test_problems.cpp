// The problems panel: one line per problem of the region checks, in agreement with
// `zwregion check --json` on a small file per rule; the unread-number warning with its line
// and column; a click selects the record and its point; the panel follows edits; saving with
// problems warns and is allowed.
#include "appfixture.h"

#include "documentedit.h"
#include "documentpanel.h"
#include "problemspanel.h"
#include "regionpage.h"
#include "transportpage.h"

#include "region/region.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QTableWidget>
#include <QUndoStack>

namespace {

// What `zwregion check --json` says of `path`: one "kind record index point" per problem.
QStringList ToolProblems(const QString& path) {
    QProcess tool;
    // The tool is run from the test program's own folder, so zwregion has to be there for these
    // tests to pass.
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zwregion"),
               {QStringLiteral("check"), QStringLiteral("--json"), path});
    // False also when the tool could not start. The returned text matches no problem line, so the
    // comparison fails instead of passing on an empty list.
    if (!tool.waitForFinished(30000)) return {QStringLiteral("zwregion did not finish")};
    // Output that is not JSON gives an empty object and so no lines, which is why the rows that
    // name a kind also require a non-empty list.
    const QJsonObject result = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
    QStringList lines;
    for (const QJsonValue& value : result.value(QStringLiteral("problems")).toArray()) {
        const QJsonObject p = value.toObject();
        // The format must stay the same as in DialogProblems, since the two lists are compared as
        // text. A problem without a point in the JSON gets -1.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(p.value(QStringLiteral("kind")).toString(),
                          p.value(QStringLiteral("record")).toString())
                     .arg(p.value(QStringLiteral("index")).toInt())
                     .arg(p.value(QStringLiteral("point")).toInt(-1));
    }
    return lines;
}

// The same of the problems the dialog found.
QStringList DialogProblems(const CZonewrightDlg& dlg) {
    QStringList lines;
    // Keeps the order of the dialog's list, which the comparison with the tool also covers.
    for (const RegionProblem& p : dlg.Problems())
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(QString::fromUtf8(RegionProblemKindName(p.kind)),
                          QString::fromUtf8(RegionRecordKindName(p.recordKind)))
                     .arg(p.index)
                     .arg(p.point);
    return lines;
}

} // namespace

// The temporary folder is shared by all tests of the class, so each test writes below a subfolder
// of its own.
class TestProblems : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Runs before each test and each data row, so settings stored by one dialog do not reach the
    // next.
    void init() { QSettings().clear(); }

    // Each row pairs a file's text with the kind its first problem must have; an empty kind means
    // that no problem is expected.
    void thePanelAgreesWithZwregionCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        const QString head = QStringLiteral("version 8\r\n0\r\n");
        // A right triangle in x and z: (0, 0), (10, 0), (10, 10). It breaks none of the rules, so
        // it can stand beside a bad record.
        const QString good = QStringLiteral("[region] 好 0 3 0 0 0 10 0 0 10 0 10\r\n");
        QTest::newRow("none") << head + good << QString();
        QTest::newRow("unread number")
            << head + QStringLiteral("[region] 甲 0 3\r\n0 0 0\r\n10 0 abc\r\n10 0 10\r\n")
            << QStringLiteral("unread number");
        QTest::newRow("too few points")
            << head + good + QStringLiteral("[region] 乙 0 2 0 0 0 5 0 5\r\n")
            << QStringLiteral("too few points");
        // In x and z the points are (0, 0), (10, 10), (10, 0), (0, 10): the first and third edges
        // cross at (5, 5).
        QTest::newRow("self-intersection")
            << head + QStringLiteral("[region] 丙 0 4 0 0 0 10 0 10 10 0 0 0 0 10\r\n")
            << QStringLiteral("self-intersection");
        // The second and third points are both 10 0 0.
        QTest::newRow("repeated point")
            << head + QStringLiteral("[region] 丁 0 4 0 0 0 10 0 0 10 0 0 10 0 10\r\n")
            << QStringLiteral("repeated point");
        QTest::newRow("duplicate name") << head + good + good << QStringLiteral("duplicate name");
        QTest::newRow("degenerate box")
            << head + good + QStringLiteral("[trans] 1 1 1 0 0 1 2 3 1 2 3 4 5 6\r\n")
            << QStringLiteral("degenerate box");
    }
    void thePanelAgreesWithZwregionCheck() {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        const QString path = WriteRegionFile(
            dir, QStringLiteral("%1/region.clt").arg(QLatin1String(QTest::currentDataTag())), text);
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        const QStringList tool = ToolProblems(path);
        // Compares whole lists, so kind, record, index, point and order must all agree.
        QCOMPARE(DialogProblems(dlg), tool);
        ProblemsPanel* panel = dlg.DocumentView()->Problems();
        QCOMPARE(panel->Count(), int(tool.size()));
        if (kind.isEmpty()) {
            QVERIFY(tool.isEmpty());
        } else {
            // Only the first line is tied to the row's kind; the comparison above covers the
            // others.
            QVERIFY2(!tool.isEmpty() && tool.first().startsWith(kind), qPrintable(tool.join('|')));
        }
    }

    void theUnreadNumberWarningGivesLineAndColumn() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("warning/region.clt"),
            QStringLiteral(
                "version 8\r\n0\r\n[region] 甲 0 3\r\n0 0 0\r\n10 0 abc\r\n10 0 10\r\n"));
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(dlg.DocumentComplete()); // the read itself succeeds
        ProblemsPanel* panel = dlg.DocumentView()->Problems();
        QCOMPARE(panel->Count(), 1);
        // The fifth line of the file is "10 0 abc", and its "abc" starts at the sixth character;
        // both counts start at 1.
        QVERIFY2(panel->LineText(0).contains(QStringLiteral("第 5 行第 6 列")),
                 qPrintable(panel->LineText(0)));
        QVERIFY(panel->LineText(0).contains(QStringLiteral("无法读取的数")));
    }

    void clickingALineSelectsTheRecordAndPoint() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("click/region.clt"),
            QStringLiteral("version 8\r\n0\r\n[region] 好 0 3 0 0 0 10 0 0 10 0 10\r\n"
                           "[region] 丁 0 4 0 0 0 10 0 0 10 0 0 10 0 10\r\n"
                           "[trans] 1 1 1 0 0 1 2 3 1 2 3 4 5 6\r\n"));
        ScriptedDialog dlg({path});
        dlg.show();
        // The clicks below are aimed at item rectangles, which need a window that is shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        ProblemsPanel* panel = dlg.DocumentView()->Problems();
        // The first region is good, the second repeats a point and the box is degenerate: two
        // problems, the region's before the box's.
        QCOMPARE(panel->Count(), 2);
        QListWidget* list = panel->List();

        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(dlg.Tabs()->currentIndex(), 0);
        QCOMPARE(dlg.RegionView()->SelectedRegion(), 1);
        const QList<QTableWidgetItem*> points = dlg.RegionView()->PointTable()->selectedItems();
        QVERIFY(!points.isEmpty());
        // The selected row must be the problem's point index, both counted from 0.
        QCOMPARE(points.first()->row(), dlg.Problems()[0].point);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(dlg.Tabs()->currentIndex(), 1);
        // Boxes are counted apart from regions, so the only box is record 0 although two regions
        // come before it.
        QCOMPARE(dlg.TransportView()->SelectedRecord(), 0);
    }

    // The checks run on a worker while the document shows: an edit made before they end waits
    // for them, and the panel then shows the edited document's problems.
    void anEditDuringTheChecksWaitsForThem() {
        const QString good = QStringLiteral("[region] 好 0 3 0 0 0 10 0 0 10 0 10\r\n");
        QString text = QStringLiteral("version 8\r\n0\r\n");
        // All 2000 regions share one name; the number also gives the checks enough work to be
        // still running when the edit comes.
        for (int i = 0; i < 2000; ++i)
            text += good;
        const QString path = WriteRegionFile(dir, QStringLiteral("during/region.clt"), text);
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        // Waits for the end of the read only, as waiting for the checks too would leave nothing
        // for the edit to overlap.
        QVERIFY(QTest::qWaitFor([&dlg] { return !dlg.Busy(); }, 5000));
        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("另一个")));
        dlg.WaitForChecks();
        QVERIFY(!dlg.Checking());
        // Each region after the first repeats its name: 2000 - 1 = 1999.
        QCOMPARE(dlg.Problems().size(), size_t(1999)); // what the checks saw before the edit
        // With region 0 renamed, 1999 regions share the name and 1998 of them repeat it. The new
        // result comes later, hence the retrying compare.
        QTRY_COMPARE(dlg.Problems().size(), size_t(1998));
        QCOMPARE(dlg.DocumentView()->Problems()->Count(), 1998);
    }

    void thePanelFollowsEditsAndSavingWarns() {
        const QString good = QStringLiteral("[region] 好 0 3 0 0 0 10 0 0 10 0 10\r\n");
        const QString path = WriteRegionFile(dir, QStringLiteral("edits/region.clt"),
                                             QStringLiteral("version 8\r\n0\r\n") + good + good);
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        ProblemsPanel* panel = dlg.DocumentView()->Problems();
        QCOMPARE(panel->Count(), 1);

        // Saving with problems asks; declined, nothing is written.
        QVERIFY(dlg.Edit()->SetRegionType(0, 1));
        dlg.questions.confirm = false;
        // A declined question makes OnSave return false and leaves the document modified.
        QVERIFY(!dlg.OnSave());
        QCOMPARE(dlg.questions.asked.size(), 1);
        QVERIFY(dlg.questions.asked[0].startsWith(QStringLiteral("confirm 1: 1 个问题")));
        QVERIFY(dlg.IsModified());
        dlg.questions.confirm = true;
        QVERIFY(dlg.OnSave());
        QVERIFY(!dlg.IsModified());

        // A rename ends the duplicate; the panel follows once the edits pause.
        QVERIFY(dlg.Edit()->SetRegionName(1, QStringLiteral("另一个")));
        QTRY_COMPARE(panel->Count(), 0);
        QVERIFY(dlg.Problems().empty());
        // Emptied so that the check after the next save sees only questions asked by that save.
        dlg.questions.asked.clear();
        QVERIFY(dlg.OnSave());
        QVERIFY(dlg.questions.asked.isEmpty());
        // Undo reaches back past the save to the old name, and the duplicate is reported again.
        dlg.Edit()->Stack()->undo();
        QTRY_COMPARE(panel->Count(), 1);
    }
};

// The Q_OBJECT class is defined in a source file, so the moc output has to be included after it.
ZW_APP_TEST_MAIN(TestProblems)
#include "test_problems.moc"
