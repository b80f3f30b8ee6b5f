// Region files inside packages: 打开 on a package lists its region files and reads the chosen
// one through the package manager; 保存 asks once, then replaces the entry with what the writer
// writes; a package being changed elsewhere keeps the document modified.
#include "appfixture.h"

#include "documentedit.h"
#include "regionpage.h"

#include "include/vfilepackage.h"
#include "include/vpackformat.h"
#include "include/vpackstorage.h"
#include "include/vtextconv.h"
#include "region/region.h"

#include <QDirIterator>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace {

// Small packages are built in a temporary folder and opened, edited and saved through the dialog,
// and the result is then checked on disk and not in the dialog's memory. A file inside a package
// is named by the package path, a colon and the entry name; the document path, the recent files,
// the command line and zwregion all take this form. Which entry the dialog opens is set beforehand
// in questions.entry, and leaving it unset cancels the question. The helpers here read packages
// and folders independently of the dialog.
VString Narrow(const QString& path) {
    return VToString(reinterpret_cast<const char16_t*>(path.utf16()));
}

// The length is passed along, so the conversion does not have to look for a terminating zero.
QString NameOf(const Region& region) {
    return QString::fromUtf16(static_cast<const char16_t*>(region.name), region.name.GetLength());
}

// The bytes of entry `name` of the package at `path`; empty when it cannot be read.
QByteArray EntryBytes(const QString& path, const QString& name) {
    VFilePackage pack;
    if (!pack.Open(Narrow(path), kFolder, PACK_OPEN_READ_ONLY, false)) return QByteArray();
    // The package manager knows its entries with the kFolder prefix, while the tests use the short
    // names that the user sees, so the prefix is put in front here.
    const VString entry = Narrow(QLatin1String(kFolder) + name);
    VFilePackage::FILEENTRY info;
    QByteArray bytes;
    if (pack.GetFileEntry(entry, &info)) {
        // The buffer gets its full size before the read, because ReadFile writes straight into it.
        // A failed read clears it again, so no half-filled bytes are returned.
        bytes.resize(info.length);
        uint32_t length = info.length;
        if (!pack.ReadFile(entry, bytes.data(), &length)) bytes.clear();
    }
    // Every path after a successful Open comes through here, so the package is not left open while
    // a test goes on to save into it.
    pack.Close();
    return bytes;
}

// An unreadable file gives the same empty array as an empty one, so a test should know that the
// file exists before it relies on a comparison.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed too, so a leftover whose name starts with a dot is also found.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestPackageEntry : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // data.pck in its own folder: a text file, the good region file and a second region file.
    QString GoodPackage(const QString& folder) {
        const QString path = dir.filePath(folder + QStringLiteral("/data.pck"));
        // The folder is made first, since the package is written into it. Each test passes a
        // folder name of its own, which lets FilesIn expect data.pck alone.
        QDir().mkpath(dir.filePath(folder));
        const QByteArray region = RegionFileBytes(GoodRegionText());
        // Both region entries hold the same bytes, so only the document path tells which one was
        // opened. The text file is there to be left out of the entry list and to survive a save
        // unchanged.
        if (!WritePackage(path, {{QStringLiteral("readme.txt"), QByteArray("hello")},
                                 {QStringLiteral("region.clt"), region},
                                 {QStringLiteral("maps\\second.clt"), region}}))
            return QString();
        return path;
    }

    // This closes every message box below the dialog, whatever its object name.
    void CloseWarnings(QWidget& dlg) {
        for (QMessageBox* box : dlg.findChildren<QMessageBox*>())
            box->close();
    }

private slots:
    void init() { QSettings().clear(); }

    // "zonewright X.pck" asks for one of the package's region files, as 打开 does, and
    // "zonewright X.pck:NAME" opens that file at once.
    void theCommandLineOpensAPackageOrItsEntry_data() {
        QTest::addColumn<QString>("argument"); // "%1": the package's path
        QTest::addColumn<bool>("asks");
        QTest::newRow("package") << QStringLiteral("%1") << true;
        QTest::newRow("entry") << QStringLiteral("%1:maps\\second.clt") << false;
    }
    void theCommandLineOpensAPackageOrItsEntry() {
        QFETCH(QString, argument);
        QFETCH(bool, asks);
        const QString pack = GoodPackage(QStringLiteral("commandline") + QTest::currentDataTag());
        auto* app = static_cast<CZonewrightApp*>(QCoreApplication::instance());
        ZonewrightOptions options;
        options.startNormal = true;
        options.file = argument.arg(pack);
        QStringList offered;
        QString opened;
        // The -1 cannot be a number of regions, so a run in which no document was seen fails the
        // last check.
        int regions = -1;
        QTimer poll;
        // InitInstance runs the windows itself and comes back only when the main window has
        // closed, so the user's part is played by this timer from inside their event loops.
        connect(&poll, &QTimer::timeout, [&] {
            // The entry list is a modal dialog of its own. It is answered in one tick, and the
            // main window is looked at in a later one.
            if (auto* chooser = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                offered = chooser->comboBoxItems();
                chooser->setTextValue(QStringLiteral("maps\\second.clt"));
                for (QPushButton* b : chooser->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("确定")) QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
            // Any of these states means that it is too early: no window yet, a read under way, no
            // document, or another modal window in front. The next tick, 20 ms later, tries again.
            CZonewrightDlg* dlg = app->MainWindow();
            if (!dlg || dlg->Busy() || !dlg->Document() || QApplication::activeModalWidget() != dlg)
                return;
            opened = dlg->DocumentPath();
            regions = int(dlg->Document()->allRegions.size());
            // Closing the main window lets InitInstance return, so the path and the number of
            // regions have to be taken before it.
            dlg->reject();
        });
        poll.start(20);
        QCOMPARE(app->InitInstance(options), false);
        // The offers are sorted because only their names matter here, not their order. An empty
        // list means that the chooser never appeared, as expected when the argument names the
        // entry.
        offered.sort();
        QCOMPARE(offered.isEmpty(), !asks);
        if (asks)
            QCOMPARE(offered, (QStringList{QStringLiteral("maps\\second.clt"),
                                           QStringLiteral("region.clt")}));
        QCOMPARE(opened, QFileInfo(pack).absoluteFilePath() + QStringLiteral(":maps\\second.clt"));
        QCOMPARE(regions, 3);
    }

    void anEntryEditedAndSavedIsThereOnReopening() {
        const QString pack = GoodPackage(QStringLiteral("edit"));
        QVERIFY(!pack.isEmpty());
        const QString spec = pack + QStringLiteral(":region.clt");
        ScriptedDialog dlg({pack});
        dlg.questions.entry = QStringLiteral("region.clt");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QVERIFY(WaitForRead(dlg));

        // The whole list is compared, so this also proves that nothing else was asked. The readme
        // is not offered, and the two region files come in the order in which they were written.
        QCOMPARE(dlg.questions.asked,
                 QStringList{QStringLiteral("entry %1: region.clt,maps\\second.clt").arg(pack)});
        QCOMPARE(dlg.DocumentPath(), spec);
        QVERIFY(dlg.DocumentComplete());
        QCOMPARE(dlg.Document()->allRegions.size(), 3u);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("data.pck:region.clt[*] - Zonewright"));
        QCOMPARE(CZonewrightDlg::RecentFiles().value(0), spec);

        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("新城门")));
        QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
        QCOMPARE(dlg.questions.asked.size(), 2);
        // The recorded question carries the number of its caution. Taking it from the enumerator
        // keeps the test right if the numbers change.
        QVERIFY2(
            dlg.questions.asked[1].startsWith(
                QStringLiteral("confirm %1: ").arg(int(DialogQuestions::Caution::PackageEntry))),
            qPrintable(dlg.questions.asked[1]));
        QVERIFY(dlg.questions.asked[1].contains(QStringLiteral("region.clt")));
        QVERIFY(!dlg.IsModified());

        // The entry holds exactly what the writer writes as a file; nothing is left beside
        // the package.
        const QString alone = dir.filePath(QStringLiteral("alone.clt"));
        QVERIFY(dlg.Document()->Save(Narrow(alone), 8));
        // The expected bytes come from saving the same document as a plain file, so the test does
        // not have to know the format.
        QCOMPARE(EntryBytes(pack, QStringLiteral("region.clt")), FileBytes(alone));
        QCOMPARE(FilesIn(QFileInfo(pack).absolutePath()), QStringList{QStringLiteral("data.pck")});
        // Replacing one entry must leave the others as they were.
        QCOMPARE(EntryBytes(pack, QStringLiteral("readme.txt")), QByteArray("hello"));

        // A second save of the same document asks no more.
        QVERIFY(dlg.Edit()->SetRegionType(1, 5));
        QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
        // The two questions are those from before: the choice of the entry and the confirmation of
        // the first save.
        QCOMPARE(dlg.questions.asked.size(), 2);
        QVERIFY(!dlg.IsModified());

        // Reopened through the recent file's spec, the package gives the edits back.
        ScriptedDialog again;
        QVERIFY(again.OpenChosen(spec));
        // The new name came from the save by button and the type from the save by shortcut, so
        // both saves must have reached the package.
        QCOMPARE(NameOf(*again.Document()->allRegions[0]), QStringLiteral("新城门"));
        QCOMPARE(again.Document()->allRegions[1]->type, 5);
        QCOMPARE(again.Document()->transportBoxes.size(), 2u);

        // zwregion reads the same entry the same way.
        QProcess zwregion;
        // The program is expected beside the test's own binary. The arguments go as a list without
        // a shell, so the backslashes and Chinese letters in a path need no quoting.
        zwregion.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zwregion"),
                       {QStringLiteral("dump"), spec});
        QVERIFY(zwregion.waitForFinished(30000));
        QCOMPARE(zwregion.exitCode(), 0);
        QVERIFY(
            QString::fromUtf8(zwregion.readAllStandardOutput()).contains(QStringLiteral("新城门")));
    }

    void cancellingTheEntryListChangesNothing() {
        const QString pack = GoodPackage(QStringLiteral("cancel"));
        const QString plain =
            WriteRegionFile(dir, QStringLiteral("cancel/region.clt"), GoodRegionText());
        ScriptedDialog dlg({plain, pack});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QVERIFY(WaitForRead(dlg));
        // The document, the count and the package's bytes are noted before the second open, so
        // that each can be compared after the cancel.
        Region* before = dlg.Document();
        const int live = CZonewrightDlg::LiveDocuments();
        const QByteArray packBytes = FileBytes(pack);

        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton); // the entry question is cancelled
        QCOMPARE(dlg.questions.asked.size(), 1);
        QVERIFY(dlg.questions.asked[0].startsWith(QStringLiteral("entry ")));
        QCOMPARE(dlg.Document(), before);
        QCOMPARE(dlg.DocumentPath(), plain);
        QCOMPARE(CZonewrightDlg::LiveDocuments(), live);
        // A package whose entry list was cancelled must not enter the recent files, so the plain
        // file stays first.
        QCOMPARE(CZonewrightDlg::RecentFiles().value(0), plain);
        QCOMPARE(FileBytes(pack), packBytes);
    }

    void aPackageWithoutRegionFilesSaysSo() {
        QDir().mkpath(dir.filePath(QStringLiteral("none")));
        const QString pack = dir.filePath(QStringLiteral("none/text.pck"));
        QVERIFY(WritePackage(pack, {{QStringLiteral("a.txt"), QByteArray("a")}}));
        ScriptedDialog dlg({pack});
        // An answer is laid ready although no question is expected. If the dialog did offer the
        // text file, it would be recorded in asked and the test would fail.
        dlg.questions.entry = QStringLiteral("a.txt");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QVERIFY(WaitForRead(dlg));
        auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("packageFailureBox"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(QStringLiteral("没有区域文件")), qPrintable(box->text()));
        QVERIFY(dlg.questions.asked.isEmpty());
        QVERIFY(!dlg.Document());
        CloseWarnings(dlg);
    }

    void aPackageChangedElsewhereKeepsTheDocumentModified() {
        const QString pack = GoodPackage(QStringLiteral("busy"));
        ScriptedDialog dlg({pack});
        dlg.questions.entry = QStringLiteral("maps\\second.clt");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.DocumentPath(), pack + QStringLiteral(":maps\\second.clt"));
        QVERIFY(dlg.Edit()->SetRegionName(2, QStringLiteral("新擂台")));
        const QByteArray packBytes = FileBytes(pack);

        VPackLock other; // another editor holds the package
        // The lock is taken within the same process, so it has to keep out a second holder there
        // too. The result is checked because without the lock the save below would simply succeed.
        QCOMPARE(other.Acquire(Narrow(pack)), VPackLockResult::Taken);
        QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
        auto* box = dlg.findChild<QMessageBox*>(QStringLiteral("saveFailureBox"));
        QVERIFY(box);
        QVERIFY2(box->informativeText().contains(QStringLiteral("另一个程序正在修改")),
                 qPrintable(box->informativeText()));
        QVERIFY(dlg.IsModified());
        // Equal bytes show that the failed save did not touch the package, and the file list after
        // it that no unfinished copy was left beside it.
        QCOMPARE(FileBytes(pack), packBytes);
        QCOMPARE(FilesIn(QFileInfo(pack).absolutePath()), QStringList{QStringLiteral("data.pck")});
        CloseWarnings(dlg);

        // Once the other editor is done, saving works without asking again.
        other.Release();
        QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
        QVERIFY(!dlg.IsModified());
        // The count is one question for the entry and one confirmation. The confirmation given
        // before the failed save still holds, so the retry adds no third.
        QCOMPARE(dlg.questions.asked.size(), 2);
        ScriptedDialog again;
        QVERIFY(again.OpenChosen(pack + QStringLiteral(":maps\\second.clt")));
        // A second dialog reads the package afresh, so the name can only come from what was saved.
        QCOMPARE(NameOf(*again.Document()->allRegions[2]), QStringLiteral("新擂台"));
    }
};

// The command line test casts the application object to CZonewrightApp without a check, so the
// main made here has to create one of that type.
ZW_APP_TEST_MAIN(TestPackageEntry)
#include "test_packageentry.moc"
