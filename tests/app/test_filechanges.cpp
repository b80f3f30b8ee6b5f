// Files changed by another program while they are open: an unmodified document is read again
// and says so, a modified one tells the user at once, and 保存 asks "覆盖 / 另存为 / 取消"
// before it replaces what the other program wrote.
#include "appfixture.h"

#include "documentedit.h"
#include "regionpage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// with TheirBytes() and not as an error of its own.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The length is passed along, so fromUtf16 does not search for a terminating null; the QString
// holds its own copy of the characters.
QString NameOf(const Region& region) {
    return QString::fromUtf16(static_cast<const char16_t*>(region.name), region.name.GetLength());
}

// The good file with its third region renamed, as another designer's change.
QByteArray TheirBytes() {
    // Both names are two characters long, so the text keeps its length and the change cannot be
    // told from a character count. Region 0 keeps its name, which lets the save test tell its own
    // edit from this one.
    QString text = GoodRegionText();
    text.replace(QStringLiteral("擂台"), QStringLiteral("校场"));
    return RegionFileBytes(text);
}

} // namespace

// The tests share one temporary directory, so each one that writes files uses its own subfolder:
// "reload", or "changed" followed by the answer's number.
class TestFileChanges : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    static void CloseBoxes(QWidget& dlg) {
        for (QMessageBox* box : dlg.findChildren<QMessageBox*>())
            box->close();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so settings
    // stored by one row cannot reach the next.
    void init() { QSettings().clear(); }

    void anUnmodifiedDocumentIsReadAgain() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("reload/region.clt"), GoodRegionText());
        ScriptedDialog dlg({path});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // Written only after WaitForRead: the first read must have taken the original name, or
        // finding the new one below would prove nothing about a second read.
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("reload/region.clt"), TheirBytes()).isEmpty());
        // The change is noticed asynchronously, so this polls while events are processed. The
        // checks after it rely on the box appearing once the new content is in place.
        QTRY_VERIFY(dlg.findChild<QMessageBox*>(QStringLiteral("reloadedBox")));
        QCOMPARE(NameOf(*dlg.Document()->allRegions[2]), QStringLiteral("校场"));
        QCOMPARE(dlg.RegionView()->List()->model()->index(2, 0).data().toString(),
                 QStringLiteral("校场"));
        QVERIFY(!dlg.IsModified());
        QVERIFY(dlg.questions.asked.isEmpty());
        CloseBoxes(dlg);
    }

    // 保存 after another program's change, with each answer to the question.
    void saveAsksBeforeReplacingAnotherProgramsChange_data() {
        // The answer is carried as an int, cast back to the enum in the test, and also used to
        // name the row's folder.
        QTest::addColumn<int>("answer");
        QTest::addRow("覆盖") << int(DialogQuestions::ChangedOnDisk::Overwrite);
        QTest::addRow("另存为") << int(DialogQuestions::ChangedOnDisk::SaveAs);
        QTest::addRow("取消") << int(DialogQuestions::ChangedOnDisk::Cancel);
    }
    void saveAsksBeforeReplacingAnotherProgramsChange() {
        QFETCH(int, answer);
        const QString folder = QStringLiteral("changed%1").arg(answer);
        const QString path =
            WriteRegionFile(dir, folder + QStringLiteral("/region.clt"), GoodRegionText());
        const QString copy = dir.filePath(folder + QStringLiteral("/copy.clt"));
        ScriptedDialog dlg({path});
        // Both replies are set before 保存 is clicked, because the question is answered during that
        // click. The path matters only in the 另存为 row.
        dlg.questions.changed = DialogQuestions::ChangedOnDisk(answer);
        dlg.questions.saveAsPath = copy;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.OnOpen();
        QVERIFY(WaitForRead(dlg));
        // This edit has to come before the outside write: it makes the document modified, so the
        // dialog warns with diskChangedBox instead of reading the file again.
        QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("我的城门")));

        // Told at once, while the document is modified.
        QVERIFY(
            !WriteFileBytes(dir, folder + QStringLiteral("/region.clt"), TheirBytes()).isEmpty());
        QTRY_VERIFY(dlg.findChild<QMessageBox*>(QStringLiteral("diskChangedBox")));
        auto* told = dlg.findChild<QMessageBox*>(QStringLiteral("diskChangedBox"));
        QVERIFY(told->text().contains(QStringLiteral("已被其他程序修改")));
        QCOMPARE(NameOf(*dlg.Document()->allRegions[0]), QStringLiteral("我的城门"));
        CloseBoxes(dlg);

        QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
        // value(0) yields an empty string when nothing was asked, so the comparison fails cleanly
        // instead of indexing past the end.
        QCOMPARE(dlg.questions.asked.value(0), QStringLiteral("changed ") + path);
        switch (DialogQuestions::ChangedOnDisk(answer)) {
        case DialogQuestions::ChangedOnDisk::Overwrite: {
            QVERIFY(!dlg.IsModified());
            QCOMPARE(dlg.questions.asked.size(), 1);
            // Read into a fresh Region, so the name comes from the file and not from the dialog's
            // document.
            Region onDisk;
            QVERIFY(onDisk.Load(EngineText(path)));
            QCOMPARE(NameOf(*onDisk.allRegions[0]), QStringLiteral("我的城门"));
            // Saved over, the file is ours again: the next save asks nothing.
            QVERIFY(dlg.Edit()->SetRegionType(0, 4));
            QVERIFY(dlg.OnSave());
            QCOMPARE(dlg.questions.asked.size(), 1);
            break;
        }
        case DialogQuestions::ChangedOnDisk::SaveAs:
            QCOMPARE(dlg.questions.asked.value(1), QStringLiteral("save as "));
            QCOMPARE(FileBytes(path), TheirBytes());
            QCOMPARE(dlg.DocumentPath(), copy);
            QVERIFY(!dlg.IsModified());
            break;
        case DialogQuestions::ChangedOnDisk::Cancel:
            QCOMPARE(dlg.questions.asked.size(), 1);
            QCOMPARE(FileBytes(path), TheirBytes());
            QVERIFY(dlg.IsModified());
            QCOMPARE(dlg.DocumentPath(), path);
            break;
        }
    }

    void theDesktopAsksOverwriteSaveAsCancel() {
        QWidget parent;
        parent.show();
        QStringList order;
        // Queued before AskChangedOnDisk blocks, the lambda runs inside the box's own event loop.
        // Its click ends that loop, so `order` is filled by the time the call returns.
        QTimer::singleShot(0, [&order] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->objectName(), QStringLiteral("changedOnDiskBox"));
            QCOMPARE(box->text(), QStringLiteral("文件已被其他程序修改。"));
            QList<QAbstractButton*> buttons = box->buttons();
            // Sorted by x to get the order seen on screen, whatever order buttons() returns. The
            // first is then the leftmost, 覆盖, and clicking it gives the Overwrite expected below.
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            for (QAbstractButton* button : buttons)
                order << button->text();
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("另存为"));
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
        });
        DesktopQuestions desktop;
        QCOMPARE(int(desktop.AskChangedOnDisk(&parent, dir.filePath(QStringLiteral("a.clt")))),
                 int(DialogQuestions::ChangedOnDisk::Overwrite));
        QCOMPARE(order, QStringList({QStringLiteral("覆盖"), QStringLiteral("另存为"),
                                     QStringLiteral("取消")}));
    }
};

ZW_APP_TEST_MAIN(TestFileChanges)
#include "test_filechanges.moc"
