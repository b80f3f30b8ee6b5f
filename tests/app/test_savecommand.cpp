// Saving and the work it protects: 保存 and its keys write the document back in its own
// version, a version that cannot hold the data leads to 另存为, the caption's mark follows the
// undo stack, undo and redo keys, the unsaved-changes question on Open, Escape and the close
// box, and Enter acting in the views instead of opening.
#include "appfixture.h"

#include "documentedit.h"
#include "regionpage.h"
#include "transportpage.h"

#include "include/vtextconv.h"
#include "region/region.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QUndoStack>
#include <QUndoView>

namespace {

// A file that can't be opened gives the same empty bytes as an empty one, so comparing two results
// means something only when the files are known to exist.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Region takes its paths as VString. QString already stores UTF-16, so the cast only changes the
// pointer's type; the buffer belongs to path, which outlives the conversion.
VString Narrow(const QString& path) {
    return VToString(reinterpret_cast<const char16_t*>(path.utf16()));
}

// The length is passed explicitly, so the whole name is compared instead of stopping at the first
// terminator.
QString NameOf(const Region& region) {
    return QString::fromUtf16(static_cast<const char16_t*>(region.name), region.name.GetLength());
}

} // namespace

// All tests and all their data rows write below this one temporary folder, which is deleted with
// the object. Each test therefore needs a subfolder name that no other test uses, or it would read
// or overwrite another's file. Qt Test runs the private slots as tests, and a slot ending in _data
// supplies the rows for the slot of the same name.
class TestSaveCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A fresh copy of the good file, so that each test writes its own.
    QString GoodFile(const QString& folder) {
        // The file name is the same in every folder, which is why captions and unsaved-changes
        // questions can be compared with a fixed "region.clt".
        return WriteRegionFile(dir, folder + QStringLiteral("/region.clt"), GoodRegionText());
    }

private slots:
    // Qt Test calls init() before each test function and before each data row, so settings stored
    // by one run, such as a list of recent files, don't reach the next.
    void init() { QSettings().clear(); }

    void saveWritesTheEditAndStaysOpen() {
        const QString path = GoodFile(QStringLiteral("edit"));
        ScriptedDialog dlg({path});
        dlg.show();
        // Key clicks meant for shortcuts work only in an active window, so the tests that send
        // them show the dialog and wait here first.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // windowTitle() returns the text with its [*] placeholder untouched. Whether the mark is
        // drawn there depends on isWindowModified(), so the two are checked separately.
        QCOMPARE(dlg.windowTitle(), QStringLiteral("region.clt[*] - Zonewright"));
        QVERIFY(!dlg.isWindowModified());

        // The change goes through Edit(), not straight into the Region. That puts it on the undo
        // stack, sets the modified state and updates the view's model, which are the three things
        // checked next.
        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("新城门")));
        QVERIFY(dlg.IsModified());
        QVERIFY(dlg.isWindowModified());
        QCOMPARE(dlg.RegionView()->List()->model()->index(0, 0).data().toString(),
                 QStringLiteral("新城门"));

        QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.IsModified());
        QVERIFY(!dlg.isWindowModified());
        QVERIFY(dlg.questions.asked.isEmpty());

        // The file is read into a separate Region, so these checks see what reached the disk and
        // not what the dialog holds in memory. Header value, region count and boxes were not
        // edited and must survive the save unchanged.
        Region reread;
        QVERIFY(reread.Load(Narrow(path)));
        QCOMPARE(reread.GetFileVersion(), 8);
        QCOMPARE(reread.allRegions.size(), 3u);
        QCOMPARE(NameOf(*reread.allRegions[0]), QStringLiteral("新城门"));
        QCOMPARE(reread.headerValue, 512);
        QCOMPARE(reread.transportBoxes.size(), 2u);

        // Ctrl+S saves again, and Ctrl+Z then marks the document modified.
        QVERIFY(dlg.Edit()->SetRegionType(1, 5));
        QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!dlg.IsModified());
        QVERIFY(reread.allRegions.size() == 3u);
        // A second object is loaded because reread still holds the content of the first save.
        Region again;
        QVERIFY(again.Load(Narrow(path)));
        QCOMPARE(again.allRegions[1]->type, 5);
    }

    // The number is both the version in which the reference file is written and the one the dialog
    // must keep when it saves.
    void anUneditedWriterFileSavesByteIdentical_data() {
        QTest::addColumn<int>("version");
        for (int version : {1, 2, 5, 8})
            QTest::addRow("version %d", version) << version;
    }
    void anUneditedWriterFileSavesByteIdentical() {
        QFETCH(int, version);
        // Only the regions, with header value 0, so that every version can hold them.
        QString text = GoodRegionText();
        // Both changes rely on the wording of GoodRegionText(): the [trans] part has to follow the
        // regions, since everything from it to the end is cut off, and 512 has to be the header
        // value at the end of its line.
        text.truncate(text.indexOf(QStringLiteral("[trans]")));
        text.replace(QStringLiteral("512\r\n"), QStringLiteral("0\r\n"));
        const QString source =
            WriteRegionFile(dir, QStringLiteral("writer%1/source.clt").arg(version), text);
        Region document;
        QVERIFY(document.Load(Narrow(source)));
        const QString path = dir.filePath(QStringLiteral("writer%1/saved.clt").arg(version));
        // The reference is made by Region::Save and not taken from the text file, because only
        // output of the writer can be expected to come back byte for byte. The dialog then opens
        // this file and saves it over itself, so any difference comes from reading and writing
        // again.
        QVERIFY(document.Save(Narrow(path), version));
        const QByteArray before = FileBytes(path);

        // The paths given to ScriptedDialog are the answers of its file chooser, used one for each
        // time it asks. OnOpen() therefore opens the first of them without showing a file dialog.
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.DocumentVersion(), version);
        QVERIFY(dlg.OnSave());
        QCOMPARE(FileBytes(path), before);
    }

    void aVersionThatCannotHoldTheDataOffersSaveAs() {
        // Version 2 has no valueB; a box whose valueB is not 1 needs a later version.
        const QString path =
            WriteRegionFile(dir, QStringLiteral("v2/region.clt"),
                            QStringLiteral("version 2\r\n[region] 甲 0 3 0 0 0 1 0 0 1 0 1\r\n"
                                           "[trans] 7 1 2 3 4 5 6 7 8 9\r\n"));
        const QByteArray before = FileBytes(path);
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.DocumentVersion(), 2);
        // The box is changed as a copy and handed to SetTransportBox(). Writing to the document's
        // own box would bypass the undo stack, and the document would not count as modified.
        TransportBox box = *dlg.Document()->transportBoxes[0];
        box.valueB = 9;
        QVERIFY(dlg.Edit()->SetTransportBox(0, box));

        // Cancelled: nothing written, still modified.
        QVERIFY(!dlg.OnSave());
        QCOMPARE(dlg.questions.asked.size(), 1);
        // The recorded text is "save as " followed by the reason for asking. Here the reason names
        // version 2, the one that can't hold the box; where the user asks for 另存为 directly, it is
        // empty.
        QVERIFY2(dlg.questions.asked[0].startsWith(QStringLiteral("save as 版本 2")),
                 qPrintable(dlg.questions.asked[0]));
        QCOMPARE(FileBytes(path), before);
        QVERIFY(dlg.IsModified());

        const QString copy = dir.filePath(QStringLiteral("v2/region-v8.clt"));
        dlg.questions.saveAsPath = copy;
        dlg.questions.saveAsVersion = 8;
        QVERIFY(dlg.OnSave());
        QVERIFY(!dlg.IsModified());
        // After a successful 另存为 the document belongs to the copy: path and version both switch,
        // so a later plain save goes there. The first file keeps its old bytes.
        QCOMPARE(dlg.DocumentPath(), copy);
        QCOMPARE(dlg.DocumentVersion(), 8);
        QCOMPARE(FileBytes(path), before);
        Region reread;
        QVERIFY(reread.Load(Narrow(copy)));
        QCOMPARE(reread.GetFileVersion(), 8);
        QCOMPARE(reread.transportBoxes[0]->valueB, 9);
    }

    // A version that cannot hold the data is found before anything is asked about what is
    // written, so the problems question comes once, after the version; the version the user
    // chose is proposed again when it too cannot hold the data.
    void theVersionIsSettledBeforeTheProblemsQuestion() {
        const QString path = WriteRegionFile(
            dir, QStringLiteral("once/region.clt"),
            QStringLiteral("version 2\r\n[region] 甲 0 3 0 0 0 1 0 0 1 0 1\r\n"
                           "[region] 甲 0 3 5 0 5 6 0 5 6 0 6\r\n[trans] 7 1 2 3 4 5 6 7 8 9\r\n"));
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(!dlg.Problems().empty()); // the second 甲
        TransportBox box = *dlg.Document()->transportBoxes[0];
        box.valueB = 9; // version 2 has no valueB
        QVERIFY(dlg.Edit()->SetTransportBox(0, box));
        const QString copy = dir.filePath(QStringLiteral("once/copy.clt"));
        dlg.questions.saveAsPath = copy;
        dlg.questions.saveAsVersion = 8;
        QVERIFY(dlg.OnSave());
        // The order counts as much as the number. The first entry is the version question and the
        // second the problems question, recorded as "confirm 1"; an incomplete document is
        // recorded as "confirm 0".
        QCOMPARE(dlg.questions.asked.size(), 2);
        QVERIFY2(dlg.questions.asked[0].startsWith(QStringLiteral("save as 版本 2")),
                 qPrintable(dlg.questions.asked[0]));
        QVERIFY(dlg.questions.asked[1].startsWith(QStringLiteral("confirm 1: ")));
        // The document is in version 2, yet 8 is proposed, because proposing 2 again would only
        // repeat the failure.
        QCOMPARE(dlg.questions.proposedVersions, QList<int>{8});
        QCOMPARE(dlg.DocumentPath(), copy);

        // 另存为 in version 2, which cannot hold it: 2 is proposed again; once 8 holds
        // it the problems are asked about, once.
        dlg.questions.asked.clear();
        dlg.questions.proposedVersions.clear();
        // These versions are given in turn, one for each time the save target is asked for: first
        // 2, then 8.
        dlg.questions.saveAsVersions = {2, 8};
        dlg.questions.confirm = false; // the problems question says no: nothing is written
        QVERIFY(!dlg.OnSaveAs());
        // The first proposal is 8, the version the document now has. The script answers 2, which
        // can't hold valueB 9, so the question returns with 2 proposed and gets 8. That makes two
        // save questions and one problems question, three entries in all.
        QCOMPARE(dlg.questions.proposedVersions, (QList<int>{8, 2}));
        QCOMPARE(dlg.questions.asked.size(), 3);
        QVERIFY2(dlg.questions.asked[1].startsWith(QStringLiteral("save as 版本 2")),
                 qPrintable(dlg.questions.asked[1]));
        QVERIFY(dlg.questions.asked[2].startsWith(QStringLiteral("confirm 1: ")));
        QCOMPARE(dlg.DocumentVersion(), 8); // nothing written
    }

    void saveAsAsksForFileAndVersion() {
        const QString path = GoodFile(QStringLiteral("saveas"));
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        const QString copy = dir.filePath(QStringLiteral("saveas/copy.clt"));
        dlg.questions.saveAsPath = copy;
        // Version 7 differs from the file's own 8, so finding 7 in the copy proves that the chosen
        // version was used.
        dlg.questions.saveAsVersion = 7;
        QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // Comparing the whole list also proves that nothing else was asked. The text ends after
        // "save as " because the user started this and there is no reason to give.
        QCOMPARE(dlg.questions.asked, QStringList{QStringLiteral("save as ")});
        QCOMPARE(dlg.windowTitle(), QStringLiteral("copy.clt[*] - Zonewright"));
        Region reread;
        QVERIFY(reread.Load(Narrow(copy)));
        QCOMPARE(reread.GetFileVersion(), 7);
        QCOMPARE(reread.allRegions.size(), 3u);
    }

    void savingAnIncompleteDocumentAsksFirst() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("partial/region.clt"), BrokenRegionText());
        const QByteArray before = FileBytes(path);
        ScriptedDialog dlg({path});
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // Only part of this file could be read: two regions and one box. Saving replaces the file
        // with just that part, so the user has to agree first.
        QVERIFY(!dlg.DocumentComplete());
        // The record is emptied so that the count below covers only what the save asks.
        dlg.questions.asked.clear();
        dlg.questions.confirm = false;
        QVERIFY(!dlg.OnSave());
        QCOMPARE(dlg.questions.asked.size(), 1);
        QVERIFY(dlg.questions.asked[0].startsWith(QStringLiteral("confirm 0: 第 12 行")));
        QCOMPARE(FileBytes(path), before);

        dlg.questions.confirm = true;
        QVERIFY(dlg.OnSave());
        // Once the partial document has been written, file and document agree again. It counts as
        // complete, and the view drops its mark.
        QVERIFY(dlg.DocumentComplete());
        QVERIFY(!dlg.RegionView()->MarkedIncomplete());
        Region reread;
        QVERIFY(reread.Load(Narrow(path)));
        QCOMPARE(reread.allRegions.size(), 2u);
        QCOMPARE(reread.transportBoxes.size(), 1u);
    }

    void undoAndRedoKeysAndHistory() {
        const QString path = GoodFile(QStringLiteral("undo"));
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(dlg.Edit()->SetRegionName(2, QStringLiteral("新擂台")));
        QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(NameOf(*dlg.Document()->allRegions[2]), QStringLiteral("擂台"));
        // Undoing the only edit returns the stack to the state in which the file was opened, so
        // the document is unmodified again without a save.
        QVERIFY(!dlg.IsModified());
        QCOMPARE(dlg.RegionView()->List()->model()->index(2, 0).data().toString(),
                 QStringLiteral("擂台"));
        QTest::keyClick(&dlg, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(NameOf(*dlg.Document()->allRegions[2]), QStringLiteral("新擂台"));
        // The rename is undone once more so that Ctrl+Shift+Z has something to redo. It and Ctrl+Y
        // must do the same.
        QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&dlg, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(NameOf(*dlg.Document()->allRegions[2]), QStringLiteral("新擂台"));
        QVERIFY(dlg.IsModified());

        QVERIFY(!dlg.History()->isVisible());
        QTest::mouseClick(dlg.HistoryButton(), Qt::LeftButton);
        QVERIFY(dlg.History()->isVisible());
        // Undoing and redoing moves along the history without adding to it, so the single rename
        // is still one row after all the keys above.
        QCOMPARE(dlg.History()->model()->rowCount(), 2); // the opened file, then the rename
    }

    // Each way out of the document, with each answer to "保存 / 不保存 / 取消".
    void unsavedChangesAreNeverDroppedWithoutAsking_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("answer");
        const char* ways[] = {"Open", "Escape", "close box"};
        const char* answers[] = {"保存", "不保存", "取消"};
        // Three ways times three answers give nine rows. The answer number is later cast to
        // DialogQuestions::Unsaved, so the labels have to stay in the order of its enumerators.
        for (int way = 0; way < 3; ++way)
            for (int answer = 0; answer < 3; ++answer)
                QTest::addRow("%s, %s", ways[way], answers[answer]) << way << answer;
    }
    void unsavedChangesAreNeverDroppedWithoutAsking() {
        QFETCH(int, way);
        QFETCH(int, answer);
        // Way and answer are both part of the folder name, for example "ask12" for Escape with 取消,
        // because a row that saves would otherwise change the file of the next one.
        const QString path = GoodFile(QStringLiteral("ask%1%2").arg(way).arg(answer));
        const QString other = GoodFile(QStringLiteral("ask%1%2/other").arg(way).arg(answer));
        ScriptedDialog dlg({path, other});
        bool finished = false;
        connect(&dlg, &QDialog::finished, [&] { finished = true; });
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // The address is kept to tell whether the same document is still open: opening another
        // file replaces the object, while closing or cancelling keeps it.
        const Region* edited = dlg.Document();
        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("改过")));
        dlg.questions.unsaved = DialogQuestions::Unsaved(answer);

        switch (way) {
        case 0:
            QTest::mouseClick(dlg.OpenButton(), Qt::LeftButton);
            QVERIFY(WaitForRead(dlg));
            break;
        case 1:
            QTest::keyClick(&dlg, Qt::Key_Escape);
            break;
        case 2:
            dlg.close();
            break;
        }
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.questions.asked, QStringList{QStringLiteral("unsaved region.clt")});
        // Saving and discarding both let the action continue; only Cancel stops it.
        const bool goesOn = answer != int(DialogQuestions::Unsaved::Cancel);
        Region onDisk;
        QVERIFY(onDisk.Load(Narrow(path)));
        // Two truth values are compared, so the check works both ways: the new name must be on
        // disk after 保存 and must be missing after 不保存 and 取消.
        QCOMPARE(NameOf(*onDisk.allRegions[0]) == QStringLiteral("改过"),
                 answer == int(DialogQuestions::Unsaved::Save));
        if (way == 0) {
            // The second path is still waiting in the chooser when the file is opened. With 取消 it
            // must stay there and the document must be the same object; with the other answers it
            // has been used and the document replaced.
            QCOMPARE(dlg.chooser.answers.isEmpty(), goesOn); // asked for a file only then
            QCOMPARE(dlg.Document() == edited, !goesOn);
            QVERIFY(!finished);
        } else {
            QCOMPARE(finished, goesOn);
            QCOMPARE(dlg.isVisible(), !goesOn);
            QCOMPARE(dlg.Document(), edited);
        }
    }

    void enterActsInTheViewsNotOnOpen() {
        const QString path = GoodFile(QStringLiteral("enter"));
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // startDirs gains an entry each time the chooser is asked, so its size counts the attempts
        // to open. It stays at 1 while Enter is handled by a view.
        QCOMPARE(dlg.chooser.startDirs.size(), 1);
        QTableView* list = dlg.RegionView()->List();
        dlg.RegionView()->SelectRegion(0);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(dlg.chooser.startDirs.size(), 1);
        dlg.Tabs()->setCurrentIndex(1);
        QTableWidget* boxes = dlg.TransportView()->Table();
        boxes->setFocus();
        // Key_Enter is the key on the number pad and Key_Return the main one. The two views are
        // tested with different keys, so both are covered.
        QTest::keyClick(boxes, Qt::Key_Enter);
        QCOMPARE(dlg.chooser.startDirs.size(), 1);
        // Elsewhere Enter opens.
        dlg.SaveButton()->setFocus();
        // The focus is on the save button, yet Enter must reach Open, so the count of chooser
        // requests goes from 1 to 2.
        QTest::keyClick(dlg.SaveButton(), Qt::Key_Return);
        QCOMPARE(dlg.chooser.startDirs.size(), 2);
    }

    void aDroppedFileOpensAfterAsking() {
        const QString path = GoodFile(QStringLiteral("drop"));
        const QString other = GoodFile(QStringLiteral("drop/other"));
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("拖放前")));
        dlg.questions.unsaved = DialogQuestions::Unsaved::Discard;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(other)});
        // Both events are built and sent by hand, without a real drag. They keep only a pointer to
        // the mime data, so data has to live until the drop has been handled.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&dlg, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&dlg, &drop);
        QVERIFY(WaitForRead(dlg));
        QCOMPARE(dlg.questions.asked, QStringList{QStringLiteral("unsaved region.clt")});
        QCOMPARE(dlg.DocumentPath(), other);
        QVERIFY(!dlg.IsModified());
        // Something that is not one file is not taken.
        QMimeData none;
        none.setText(QStringLiteral("text"));
        QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &none, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&dlg, &refused);
        QVERIFY(!refused.isAccepted());
    }

    void recentFilesKeepTheLatestEight() {
        QStringList paths;
        for (int i = 0; i < 10; ++i)
            paths << GoodFile(QStringLiteral("recent/%1").arg(i));
        ScriptedDialog dlg(paths);
        // The loop doesn't wait for the reads, so the list of recent files has to be right without
        // that.
        for (int i = 0; i < 10; ++i)
            dlg.OnOpen();
        dlg.OpenChosen(paths[3]); // again: moves to the top, not twice in the list
        // After ten opens the list holds 9 down to 2, and files 0 and 1 have dropped out. Opening
        // 3 again takes it from its place and puts it first, giving 3, 9, 8, 7, 6, 5, 4, 2, which
        // is still eight entries.
        QStringList expected{paths[3], paths[9], paths[8], paths[7],
                             paths[6], paths[5], paths[4], paths[2]};
        QCOMPARE(CZonewrightDlg::RecentFiles(), expected);

        // The context menu lists them; choosing one opens it.
        emit dlg.RecentMenu()->aboutToShow();
        const QList<QAction*> entries = dlg.RecentMenu()->actions();
        QCOMPARE(entries.size(), 8);
        // The ampersand makes the digit the entry's access key. The second entry is file 9, as in
        // the expected list above.
        QVERIFY(entries[1]->text().startsWith(QStringLiteral("&2 ")));
        entries[1]->trigger();
        QCOMPARE(dlg.DocumentPath(), paths[9]);
    }

    void theWindowLayoutComesBack() {
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Normal);
        // The size is changed from whatever the dialog starts with, so a new dialog can match it
        // only by restoring the layout.
        dlg.resize(dlg.size() + QSize(250, 120));
        const QByteArray layout = dlg.SaveLayout();
        CZonewrightDlg again(nullptr, CZonewrightDlg::StartState::Normal);
        again.RestoreLayout(layout);
        QCOMPARE(again.size(), dlg.size());
        // Bytes that are not a layout change nothing.
        CZonewrightDlg fresh(nullptr, CZonewrightDlg::StartState::Normal);
        const QSize before = fresh.size();
        fresh.RestoreLayout(QByteArray("not a layout"));
        QCOMPARE(fresh.size(), before);
    }

    void qtsOwnTextsAreChinese() {
        // The dialog's own texts play no part here: a standard button takes its text from Qt's
        // translations, so this fails when those are not installed.
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    }

    void questionBoxesShowTheirTextsAsWritten_data() {
        // The texts hold quotes, an ampersand, markup and a line break, the characters that a
        // label treating its text as HTML would swallow or change.
        QTest::addColumn<QString>("details");
        QTest::newRow("one line") << QStringLiteral("区域 \"东 市\" 与 <b>北门</b> & 'x'");
        QTest::newRow("two lines") << QStringLiteral("\"甲\" & <i>乙</i>\n第二行");
    }
    void questionBoxesShowTheirTextsAsWritten() {
        QFETCH(QString, details);
        QString shown;
        // ConfirmSave() doesn't return until its box is closed, so the code that inspects and
        // answers the box is queued first and runs inside the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // This is the object name Qt gives to the label for the informative text inside a
            // message box.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            // What the label shows: its text as rich text when it is, else as it stands.
            if (Qt::mightBeRichText(label->text())) {
                QTextDocument rendered;
                rendered.setHtml(label->text());
                shown = rendered.toPlainText();
            } else {
                shown = label->text();
            }
            // Clicking 取消 ends the box's event loop and makes ConfirmSave() return false. The
            // comparison waits until then, because a failed check in the lambda would leave only
            // the lambda.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("取消")) QTest::mouseClick(b, Qt::LeftButton);
        });
        DesktopQuestions questions;
        QVERIFY(!questions.ConfirmSave(nullptr, DialogQuestions::Caution::Problems, details));
        QCOMPARE(shown, details);
    }

    // The Save As dialog: its label's key, the note on comments, and a typed path that names a
    // file asking "文件已存在，要替换吗？" before it is taken.
    void saveAsAsksBeforeReplacingATypedFile() {
        const QString existing = GoodFile(QStringLiteral("replace"));
        const QString fresh = dir.filePath(QStringLiteral("replace/new.clt"));
        QStringList replaceAsked;
        // Each flag starts with the value that would fail its check, so the test can't pass if the
        // lambda that drives the dialog never ran.
        bool noteAtOwn = true, noteAtOther = false, labelKey = false, stayed = false;
        // Answers the replace question with `button`, remembering that it was asked.
        auto answerReplace = [&](const QString& button) {
            // This has to be queued before the click that opens the replace box, since that click
            // returns only after the box is closed. The button text is captured by value because
            // the timer fires after this call has ended.
            QTimer::singleShot(0, [&, button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || box->objectName() != QStringLiteral("replaceBox")) return;
                replaceAsked << box->text();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
            });
        };
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QStringLiteral("saveAsDialog")) return;
            auto* edit = dialog->findChild<QLineEdit*>();
            auto* versions = dialog->findChild<QComboBox*>();
            QLabel* note = dialog->findChild<QLabel*>(QStringLiteral("commentsNote"));
            noteAtOwn = note->isVisible();
            versions->setFocus();
            QTest::keyClick(versions, Qt::Key_Down); // version 7
            // The note must be visible only while the chosen version differs from the file's own
            // 8, since comments are lost just in that case. The Up key below goes back to 8.
            noteAtOther =
                note->isVisible() && note->text() == QStringLiteral("另存为其他版本时不保留注释");
            QTest::keyClick(versions, Qt::Key_Up);
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            // Alt+F is the key of the path label and must move the focus from the version box to
            // the edit field. Label keys need an active window, hence the wait before it.
            QTest::keyClick(versions, Qt::Key_F, Qt::AltModifier);
            labelKey = QApplication::focusWidget() == edit;
            QPushButton* save = nullptr;
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("保存")) save = b;
            // A new file is taken without a question... (checked below); an existing one asks.
            edit->selectAll();
            // The text was selected first, so typing replaces the proposed path instead of adding
            // to it.
            QTest::keyClicks(edit, QDir::toNativeSeparators(existing));
            answerReplace(QStringLiteral("取消"));
            QTest::mouseClick(save, Qt::LeftButton);
            // 取消 in the replace box ends only that box, and the save dialog stays open for another
            // try. The second click is answered with 替换, which accepts the path and closes both.
            stayed = dialog->isVisible();
            answerReplace(QStringLiteral("替换"));
            QTest::mouseClick(save, Qt::LeftButton);
        });
        DesktopQuestions questions;
        // The proposed path differs from the typed one, so getting the existing path back proves
        // that the typed text was used.
        QString path = fresh;
        int version = 8;
        QVERIFY(questions.ChooseSaveTarget(nullptr, QString(), 8, &path, &version));
        QVERIFY(!noteAtOwn);
        QVERIFY(noteAtOther);
        QVERIFY(labelKey);
        QVERIFY(stayed);
        QCOMPARE(replaceAsked, QStringList(2, QStringLiteral("文件已存在，要替换吗？")));
        QCOMPARE(path, existing);
        QCOMPARE(version, 8);

        // A path to no file is taken at once.
        replaceAsked.clear();
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
        });
        // The first call left the existing path here. It is set back to one that names no file, so
        // a single Return in the edit field is enough to accept the dialog.
        path = fresh;
        QVERIFY(questions.ChooseSaveTarget(nullptr, QString(), 8, &path, &version));
        QCOMPARE(path, fresh);
        QVERIFY(replaceAsked.isEmpty());
    }

    void theDesktopQuestionOffersSaveDiscardCancel_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("保存") << QStringLiteral("保存") << int(DialogQuestions::Unsaved::Save);
        QTest::newRow("不保存") << QStringLiteral("不保存")
                                << int(DialogQuestions::Unsaved::Discard);
        QTest::newRow("取消") << QStringLiteral("取消") << int(DialogQuestions::Unsaved::Cancel);
    }
    void theDesktopQuestionOffersSaveDiscardCancel() {
        QFETCH(QString, button);
        QFETCH(int, answer);
        QStringList texts;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // The texts are collected in a loop of their own before any click, because the click
            // closes the box.
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        });
        DesktopQuestions questions;
        QCOMPARE(int(questions.AskUnsaved(nullptr, QStringLiteral("<b>region.clt</b>"))), answer);
        // The order of buttons in a message box depends on the platform's style, so both lists are
        // sorted. Equal lists then mean exactly these three buttons and no other.
        texts.sort();
        QStringList expected{QStringLiteral("保存"), QStringLiteral("不保存"),
                             QStringLiteral("取消")};
        expected.sort();
        QCOMPARE(texts, expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so the code moc generates for it has to
// be included after the class, as the next line does; otherwise its meta-object would be undefined
// at link time.
ZW_APP_TEST_MAIN(TestSaveCommand)
#include "test_savecommand.moc"
