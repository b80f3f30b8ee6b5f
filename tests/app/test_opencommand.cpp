// The Open command with a scripted file chooser: complete, failing and cancelled choices, the
// lifetime of documents, the starting folder, and the file dialog's filter.
#include "appfixture.h"

#include "documentpanel.h"
#include "guildbuildingpage.h"
#include "regionfilechooser.h"
#include "regionmapview.h"
#include "regionpage.h"
#include "transportpage.h"
#include "zonewrightdlg.h"

#include "region/region.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>

// These tests drive the Open command through a ScriptedDialog, whose file choices are handed over
// as a list and used up one per OnOpen, an empty string standing for a cancelled chooser. Each
// OnOpen is followed by WaitForRead before any result is looked at. The checks then compare the
// document, the tabs filled from it, the recorded questions and the count of live documents. The
// tests share one temporary folder, so a file is written anew by each test that needs it. A
// failure box stays open until the test closes it.
class TestOpenCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The box is found by its object name. When there is none nothing happens, so a loop may call
    // this after opens that succeeded as well.
    static void CloseLoadFailureBox(CZonewrightDlg& dlg) {
        if (auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("loadFailureBox"))) box->close();
    }

private slots:
    // Qt Test runs this before each test function and each data row. The last folder is kept in
    // the settings, so without the clearing a folder left by one test would become the starting
    // folder of the next.
    void init() { QSettings().clear(); }

    void confirmedFileFillsEveryTab() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("good/region.clt"), GoodRegionText());
        QVERIFY(!path.isEmpty());
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));

        const Region* doc = dlg.Document();
        QVERIFY(doc);
        QVERIFY(dlg.DocumentComplete());
        QVERIFY(dlg.LoadFailure().isEmpty());
        QCOMPARE(doc->allRegions.size(), 3u);
        QCOMPARE(doc->headerValue, 512);
        // Each tab has its own widget and its own count, so a tab that was not filled from the new
        // document shows up here even when the document itself is right.
        QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 3);
        QCOMPARE(dlg.TransportView()->Table()->rowCount(), 2);
        QCOMPARE(dlg.GuildBuildingView()->Table()->rowCount(), 1);
        QVERIFY(!dlg.RegionView()->MarkedIncomplete());
        QVERIFY(!dlg.TransportView()->MarkedIncomplete());
        QVERIFY(!dlg.findChild<QMessageBox*>(QStringLiteral("loadFailureBox")));

        // The list shows name, type and number of points in file order.
        const QAbstractItemModel* list = dlg.RegionView()->List()->model();
        // Rows count from 0, so row 1 is the second region of the file: type 1 with four points.
        QCOMPARE(list->index(1, 0).data().toString(), QStringLiteral("东 市"));
        QCOMPARE(list->index(1, 1).data().toInt(), 1);
        QCOMPARE(list->index(1, 2).data().toInt(), 4);
        QCOMPARE(dlg.RegionView()->Map()->OutlineCount(), 3);

        // Transport: index first, then every field; the second box has index 1.
        const QTableWidget* boxes = dlg.TransportView()->Table();
        // Fifteen columns are the index and fourteen fields. Column 0 is the index, so column 5
        // holds the fifth field.
        QCOMPARE(boxes->columnCount(), 15);
        QCOMPARE(boxes->horizontalHeaderItem(0)->text(), QStringLiteral("index"));
        QCOMPARE(boxes->item(1, 0)->data(Qt::DisplayRole).toInt(), 1);
        QCOMPARE(boxes->item(1, 5)->data(Qt::DisplayRole).toInt(), 25); // valueE
        const QTableWidget* guilds = dlg.GuildBuildingView()->Table();
        QCOMPARE(guilds->columnCount(), 12);
        // A value with a fraction is checked because a column that kept whole numbers would pass
        // with 1.0 but not with 1.5.
        QCOMPARE(guilds->item(0, 3)->data(Qt::DisplayRole).toDouble(), 1.5);

        QVERIFY(dlg.DocumentView()->SummaryText().contains(QStringLiteral("已完整读入")));
        QCOMPARE(dlg.DocumentPath(), path);
    }

    void failingFileShowsReasonAndKeepsPartialRecords() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("broken/region.clt"), BrokenRegionText());
        ScriptedDialog dlg({path});
        // The window has to be shown here, since the height check near the end needs a real
        // layout.
        dlg.show();
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));

        QVERIFY(!dlg.DocumentComplete());
        QCOMPARE(dlg.Document()->GetLastError(), RegionError::UnknownRecordKey);
        QVERIFY2(dlg.LoadFailure().contains(QStringLiteral("第 12 行")),
                 qPrintable(dlg.LoadFailure()));
        QVERIFY(dlg.LoadFailure().contains(QStringLiteral("[region]")));

        // The user was told why and on which line, and asked whether to show what was read.
        QCOMPARE(dlg.questions.asked.size(), 1);
        // The recorded question starts with a word for its kind, then the path. Checking the start
        // proves that it was the question about partial records and that it named this file.
        QVERIFY(dlg.questions.asked[0].startsWith(QStringLiteral("partial ") + path));
        QVERIFY(dlg.questions.asked[0].contains(QStringLiteral("第 12 行")));

        // What was read before the failure is shown, marked as incomplete.
        QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 2);
        QCOMPARE(dlg.TransportView()->Table()->rowCount(), 1);
        QCOMPARE(dlg.GuildBuildingView()->Table()->rowCount(), 0);
        QVERIFY(dlg.RegionView()->MarkedIncomplete());
        QVERIFY(dlg.TransportView()->MarkedIncomplete());
        // The guild building table has no row at all, so without the mark it would look just like
        // that of a complete file without guild buildings.
        QVERIFY(dlg.GuildBuildingView()->MarkedIncomplete());
        QVERIFY(dlg.RegionView()->IncompleteText().contains(QStringLiteral("第 12 行")));
        // Qt guesses whether a tool tip is rich text. The conversion escapes the reason and lets
        // long lines wrap, so the expected value is the converted text and not the bare one.
        QCOMPARE(
            dlg.RegionView()->findChild<QLabel*>(QStringLiteral("incompleteBanner"))->toolTip(),
            Qt::convertFromPlainText(dlg.LoadFailure(), Qt::WhiteSpaceNormal));
        // Even at the window's least size the mark leaves the list room for a record.
        dlg.resize(dlg.minimumSize());
        const QTableView* list = dlg.RegionView()->List();
        // The new size reaches the list only when events are processed, so the check is repeated
        // until it holds or times out. One default row height is the least that shows a whole
        // record.
        QTRY_VERIFY2(list->viewport()->height() >= list->verticalHeader()->defaultSectionSize(),
                     qPrintable(QString::number(list->viewport()->height())));
        QVERIFY(dlg.DocumentView()->SummaryText().contains(QStringLiteral("不完整")));
        CloseLoadFailureBox(dlg);
    }

    // The file has one whole region, three points after "a 0 3", and then a line with an unknown
    // key. The whole region matters: a file without any record is refused, and then no tab would
    // carry the banner that is checked below.
    void pathAndReasonShowAsPlainText() {
        // Both come from outside: a folder and a record key that look like markup.
        const QString path = WriteRegionFile(
            dir, QStringLiteral("<i>斜</i>/region.clt"),
            QStringLiteral(
                "version 8\r\n0\r\n[region] a 0 3 0 0 0 1 0 0 1 0 1\r\n<b>粗</b> 1\r\n"));
        ScriptedDialog dlg;
        dlg.show();
        // OpenPath returns false for a file read in part too, although its records are shown. A
        // false result therefore does not mean that there is no document.
        QVERIFY(!dlg.OpenPath(path)); // as at start-up, which tells in a message box
        dlg.ReportLoadFailure();
        // LoadFailure keeps the reason as it is. Escaping belongs to the places that show it, and
        // doing it here as well would escape the text twice.
        QVERIFY2(dlg.LoadFailure().contains(QStringLiteral("<b>粗</b>")),
                 qPrintable(dlg.LoadFailure()));
        auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("loadFailureBox"));
        QVERIFY(box);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().contains(QStringLiteral("<i>斜</i>")));
        // The plain text format covers the main text of the box, which holds the folder name
        // unescaped. The reason stands in the informative text and is expected there with its
        // angle brackets escaped.
        QVERIFY2(box->informativeText().contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;")),
                 qPrintable(box->informativeText()));
        const QLabel* banner =
            dlg.RegionView()->findChild<QLabel*>(QStringLiteral("incompleteBanner"));
        // The label's text format has no effect on its tool tip, so the two are checked
        // separately.
        QCOMPARE(banner->textFormat(), Qt::PlainText);
        QVERIFY2(banner->toolTip().contains(QStringLiteral("&lt;b&gt;粗&lt;/b&gt;")),
                 qPrintable(banner->toolTip()));
        CloseLoadFailureBox(dlg);
    }

    // A file that gives no record is no region file read in part: it is refused with its
    // reason, nothing is offered to show, and the document open before stays.
    void unreadableFilesAreRefusedAndTheDocumentKept_data() {
        // The files are given as bytes and not as text, because the "narrow text" row must reach
        // the reader without being turned into UTF-16 first.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("空的");
        QTest::newRow("narrow text") << QByteArray("version 8\r\n") << QStringLiteral("UTF-16");
        QTest::newRow("version 9")
            << RegionFileBytes(QStringLiteral("version 9\r\n0\r\n")) << QStringLiteral("版本");
        // The region record itself is whole, with its three points, so the missing version line is
        // the only ground for refusing this file.
        QTest::newRow("no version")
            << RegionFileBytes(QStringLiteral("[region] 城门 0 3\r\n0 0 0\r\n1 0 0\r\n1 0 1\r\n"))
            << QStringLiteral("没有版本号");
    }
    void unreadableFilesAreRefusedAndTheDocumentKept() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString good =
            WriteRegionFile(dir, QStringLiteral("good/region.clt"), GoodRegionText());
        // The row's tag names the folder, so every row has a path of its own and the path looked
        // for in the message cannot come from another row.
        const QString name =
            QStringLiteral("%1/region.clt").arg(QLatin1String(QTest::currentDataTag()));
        const QString path = WriteFileBytes(dir, name, bytes);
        QVERIFY(!path.isEmpty());
        ScriptedDialog dlg({good, path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // The pointer is kept only to be compared later: the same address after the refused open
        // means that the document was not replaced.
        const Region* first = dlg.Document();
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(dlg.questions.asked.isEmpty()); // no "show the records read"
        QVERIFY2(dlg.LoadFailure().contains(reason), qPrintable(dlg.LoadFailure()));
        auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("loadFailureBox"));
        QVERIFY(box);
        QVERIFY(box->text().contains(QDir::toNativeSeparators(path)));
        QVERIFY2(box->informativeText().contains(reason), qPrintable(box->informativeText()));
        QCOMPARE(dlg.Document(), first);
        QCOMPARE(dlg.DocumentPath(), good);
        // LoadFailure tells of the last attempt, DocumentComplete of the document on show. After a
        // refused file the one holds a reason while the other is still true.
        QVERIFY(dlg.DocumentComplete());
        QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 3);
        // The [*] is Qt's placeholder for the modified mark, and windowTitle() returns it
        // literally even when nothing is modified.
        QCOMPARE(dlg.windowTitle(), QStringLiteral("region.clt[*] - Zonewright"));
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 1);
        CloseLoadFailureBox(dlg);
    }

    void aFileRefusedAtStartIsReportedAsNotRead() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("start/region.clt"),
                            QStringLiteral("[region] 城门 0 3 0 0 0 1 0 0 1 0 1\r\n"));
        ScriptedDialog dlg;
        dlg.show();
        QVERIFY(!dlg.OpenPath(path)); // as at start-up
        // Unlike a file read in part, a refused one leaves no document when none was open before.
        QVERIFY(!dlg.Document());
        dlg.ReportLoadFailure();
        auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("loadFailureBox"));
        QVERIFY(box);
        QCOMPARE(box->text(),
                 QStringLiteral("无法读入区域文件 %1。").arg(QDir::toNativeSeparators(path)));
        QVERIFY(box->informativeText().contains(QStringLiteral("没有版本号")));
        // With nothing to show, the text must not say that records are still shown, as it may for
        // a file read in part.
        QVERIFY(!box->informativeText().contains(QStringLiteral("仍然显示")));
        CloseLoadFailureBox(dlg);
    }

    void cancelKeepsTheDocument() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("good/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path, QString()});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        const Region* first = dlg.Document();
        QCOMPARE(first->allRegions.size(), 3u);
        // The second region is selected so that refilling the list on a cancelled open would be
        // noticed by the loss of the selection, even though the row count stayed at 3.
        dlg.RegionView()->SelectRegion(1);

        dlg.OnOpen(); // cancelled: nothing changes
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.Document(), first);
        QCOMPARE(dlg.DocumentPath(), path);
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 1);
        QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 3);
        QCOMPARE(dlg.RegionView()->SelectedRegion(), 1);
        QCOMPARE(dlg.TransportView()->Table()->rowCount(), 2);
        QVERIFY(dlg.DocumentComplete());
        QVERIFY(dlg.questions.asked.isEmpty());
    }

    void failedOpenCanKeepTheDocument() {
        const QString good =
            WriteRegionFile(dir, QStringLiteral("good/region.clt"), GoodRegionText());
        const QString broken =
            WriteRegionFile(dir, QStringLiteral("broken/region.clt"), BrokenRegionText());
        ScriptedDialog dlg({good, broken});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        const Region* first = dlg.Document();
        // This is the scripted answer to the question about partial records, so it has to be set
        // before the second OnOpen asks it.
        dlg.questions.showPartial = false;
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.questions.asked.size(), 1);
        QVERIFY(dlg.questions.asked[0].contains(QStringLiteral("第 12 行")));
        QCOMPARE(dlg.Document(), first);
        QCOMPARE(dlg.DocumentPath(), good);
        QVERIFY(dlg.DocumentComplete());
        QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 3);
        QVERIFY(!dlg.RegionView()->MarkedIncomplete());
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 1); // the partial read is released
    }

    void repeatedOpensReleaseEarlierDocuments() {
        const QString good =
            WriteRegionFile(dir, QStringLiteral("good/region.clt"), GoodRegionText());
        const QString broken =
            WriteRegionFile(dir, QStringLiteral("broken/region.clt"), BrokenRegionText());
        // The count is shared by all dialogs, so it has to be 0 here for the checks below to speak
        // of this dialog alone.
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);
        {
            // The five choices are a good file, a cancel, a partly readable file whose records are
            // shown, and the good file twice. After every one exactly one document may live: the
            // kept one after the cancel, the new one otherwise. The inner block ends the dialog
            // before the last count.
            ScriptedDialog dlg({good, QString(), broken, good, good});
            for (int i = 0; i < 5; ++i) {
                dlg.OnOpen();
                QVERIFY(WaitForRead(dlg));
                CloseLoadFailureBox(dlg);
                QCOMPARE(CZonewrightDlg::LiveDocuments(), 1);
            }
            QCOMPARE(dlg.Document()->allRegions.size(), 3u);
            QCOMPARE(dlg.RegionView()->List()->model()->rowCount(), 3);
        }
        // The dialog releases the last one when it goes.
        QCOMPARE(CZonewrightDlg::LiveDocuments(), 0);
    }

    void chooserStartsInTheLastFolderElseHome() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("maps/长安/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path, QString(), QString()});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // value() gives an empty string when the chooser was not asked that often, so a missing
        // call fails the comparison instead of stopping the program.
        QCOMPARE(dlg.chooser.startDirs.value(0), QDir::homePath());
        QCOMPARE(dlg.chooser.startDirs.value(1), QFileInfo(path).absolutePath());
        // A remembered folder that is gone falls back to home.
        QSettings().setValue(QStringLiteral("Open/LastDirectory"),
                             dir.filePath(QStringLiteral("gone")));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.chooser.startDirs.value(2), QDir::homePath());
    }

    void pathOutsideTheCodePageIsRefusedWithItsReason() {
        // '🙂' is not in code page 936: the narrow path gets '?' there and cannot be opened.
        const QString path =
            WriteRegionFile(dir, QStringLiteral("表情🙂/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(!dlg.Document());
        QVERIFY2(dlg.LoadFailure().contains(QStringLiteral("无法打开")),
                 qPrintable(dlg.LoadFailure()));
        CloseLoadFailureBox(dlg);
    }

    // Each name that must not be listed departs from region.clt in one way: another base name,
    // something added behind, something added in front, another extension.
    void fileDialogListsOnlyRegionFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("listed");
        QTest::newRow("region.clt") << QStringLiteral("region.clt") << true;
        QTest::newRow("other.clt") << QStringLiteral("other.clt") << false;
        QTest::newRow("region.clt.bak") << QStringLiteral("region.clt.bak") << false;
        QTest::newRow("myregion.clt") << QStringLiteral("myregion.clt") << false;
        QTest::newRow("region.txt") << QStringLiteral("region.txt") << false;
    }
    // No dialog is opened. The pattern is taken out of the filter text and matched against the
    // names.
    void fileDialogListsOnlyRegionFiles() {
        QFETCH(QString, name);
        QFETCH(bool, listed);
        const QString filter = DialogRegionFileChooser::Filter();
        QVERIFY(filter.startsWith(QStringLiteral("区域文件 (")));
        // From "区域文件 (region.clt)" section() takes what follows the bracket, "region.clt)", and
        // chopped(1) drops the closing bracket.
        const QString pattern = filter.section(QLatin1Char('('), 1).chopped(1);
        QCOMPARE(pattern, QStringLiteral("region.clt"));
        // The expression made from a wildcard is anchored at both ends and its dot is escaped, so
        // "myregion.clt" and "region.clt.bak" do not match although they contain the pattern.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        QCOMPARE(re.match(name).hasMatch(), listed);
    }
};

ZW_APP_TEST_MAIN(TestOpenCommand)
#include "test_opencommand.moc"
