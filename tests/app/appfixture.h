// What the application's tests share: region files written into a temporary folder, a file
// chooser that answers without asking and a restored dialog that asks it, and the test
// programs' main, which makes the one application object and keeps its settings in a temporary
// folder.
#pragma once

#include "dialogquestions.h"
#include "regionfilechooser.h"
#include "zonewrightapp.h"
#include "zonewrightdlg.h"

#include "include/vfilepackage.h"
#include "include/vpackformat.h"
#include "include/vtextconv.h"
#include "region/region.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Appends a region of that name, type and points to `document`, which owns it.
inline Region* AddTestRegion(Region& document, const char16_t* name, int32_t type,
                             std::initializer_list<Vector3> points) {
    auto* region = new Region;
    region->name = name;
    region->type = type;
    for (const Vector3& p : points)
        region->points.push_back(p);
    document.AddRegion(region);
    return region;
}

// `text` as region.clt files are kept: UTF-16 little-endian after its byte-order mark.
inline QByteArray RegionFileBytes(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Writes `bytes` into `dir`/`name` (folders are made); returns the full path, empty when it
// cannot be written.
inline QString WriteFileBytes(const QTemporaryDir& dir, const QString& name,
                              const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
}

// Writes `text` as a region file (see RegionFileBytes) into `dir`/`name`, as WriteFileBytes.
inline QString WriteRegionFile(const QTemporaryDir& dir, const QString& name, const QString& text) {
    return WriteFileBytes(dir, name, RegionFileBytes(text));
}

// The folder the test packages are opened with; names inside them begin with it.
constexpr char kFolder[] = "test\\";

// A package at `path` holding `files` (name, bytes), in that order.
inline bool WritePackage(const QString& path, const QList<std::pair<QString, QByteArray>>& files) {
    const auto narrow = [](const QString& text) {
        return VToString(reinterpret_cast<const char16_t*>(text.utf16()));
    };
    VFilePackage pack;
    if (!pack.Open(narrow(path), kFolder, PACK_CREATE_NEW, false)) return false;
    bool ok = true;
    for (const auto& [name, bytes] : files)
        ok &= pack.AppendFile(narrow(QLatin1String(kFolder) + name), bytes.constData(),
                              uint32_t(bytes.size()), true);
    return pack.Close() && ok;
}

// A version-8 file: three regions (types 0, 1 and 7; the second named with a space), two
// transport boxes and one guild building.
inline QString GoodRegionText() {
    return QStringLiteral("// 测试用区域表\r\n"
                          "version 8\r\n"
                          "512\r\n"
                          "[region] 城门 0 3\r\n"
                          "0 0 0\r\n"
                          "100 0 0\r\n"
                          "100 0 100\r\n"
                          "[region] \"东 市\" 1 4\r\n"
                          "200 5 200\r\n"
                          "400 5 200\r\n"
                          "400 5 400\r\n"
                          "200 5 400\r\n"
                          "[region] 擂台 7 3\r\n"
                          "-300 1 -300\r\n"
                          "-100 1 -300\r\n"
                          "-200 1 -100\r\n"
                          "[trans] 11 12 13 14 15\r\n"
                          "1 2 3\r\n"
                          "4 5 6\r\n"
                          "7 8 9\r\n"
                          "[trans] 21 22 23 24 25\r\n"
                          "-10 0 -20\r\n"
                          "-30 0 -40\r\n"
                          "-50 0 -60\r\n"
                          "[GuildBuilding] 31 32 33\r\n"
                          "1.5 2.5 3.5\r\n"
                          "4 5 6\r\n"
                          "7 8 9\r\n");
}

// Two regions and a box, then on line 12 a record with an unknown key.
inline QString BrokenRegionText() {
    return QStringLiteral("version 8\r\n"                           // 1
                          "0\r\n"                                   // 2
                          "[region] 北门 0 3\r\n"                   // 3
                          "0 0 0\r\n"                               // 4
                          "10 0 0\r\n"                              // 5
                          "10 0 10\r\n"                             // 6
                          "[trans] 1 2 3 4 5\r\n"                   // 7
                          "1 2 3\r\n"                               // 8
                          "4 5 6\r\n"                               // 9
                          "7 8 9\r\n"                               // 10
                          "[region] 南门 1 3 0 0 0 1 0 0 1 0 1\r\n" // 11
                          "[castle] 1 2 3\r\n"                      // 12
                          "[region] 西门 0 3 0 0 0 1 0 0 1 0 1\r\n");
}

// Answers every question with the next of its scripted answers (an empty path cancels) and
// remembers the folders it was asked to start in.
class ScriptedChooser : public RegionFileChooser {
public:
    QStringList answers;
    QStringList startDirs;

    bool Choose(QWidget*, const QString& initialDir, QString* path) override {
        startDirs << initialDir;
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        if (answer.isEmpty()) return false;
        *path = answer;
        return true;
    }
};

// Answers the dialog's questions as its fields say and remembers what it was asked, one line
// per question: "unsaved TITLE", "partial PATH: REASON", "confirm N: DETAILS" (N the caution),
// "save as REASON", "entry PACKAGE: NAMES", "changed PATH", "recover DETAILS".
class ScriptedQuestions : public DialogQuestions {
public:
    Unsaved unsaved = Unsaved::Cancel;
    bool showPartial = true;
    bool confirm = true;
    QString saveAsPath; // empty cancels 另存为
    int saveAsVersion = 8;
    QList<int> saveAsVersions; // answered in turn before saveAsVersion
    QString entry;             // empty cancels the choice of a package entry
    ChangedOnDisk changed = ChangedOnDisk::Cancel;
    bool recover = true;
    QStringList asked;
    QList<int> proposedVersions; // the version each 另存为 question proposed

    Unsaved AskUnsaved(QWidget*, const QString& title) override {
        asked << QStringLiteral("unsaved ") + title;
        return unsaved;
    }
    bool AskShowPartial(QWidget*, const QString& path, const QString& reason) override {
        asked << QStringLiteral("partial %1: %2").arg(path, reason);
        return showPartial;
    }
    bool ConfirmSave(QWidget*, Caution caution, const QString& details) override {
        asked << QStringLiteral("confirm %1: %2").arg(int(caution)).arg(details);
        return confirm;
    }
    bool ChooseSaveTarget(QWidget*, const QString& reason, int, QString* path,
                          int* version) override {
        asked << QStringLiteral("save as ") + reason;
        proposedVersions << *version;
        if (saveAsPath.isEmpty()) return false;
        *path = saveAsPath;
        *version = saveAsVersions.isEmpty() ? saveAsVersion : saveAsVersions.takeFirst();
        return true;
    }
    bool ChooseEntry(QWidget*, const QString& package, const QStringList& names,
                     QString* name) override {
        asked << QStringLiteral("entry %1: %2").arg(package, names.join(QLatin1Char(',')));
        if (entry.isEmpty()) return false;
        *name = entry;
        return true;
    }
    ChangedOnDisk AskChangedOnDisk(QWidget*, const QString& path) override {
        asked << QStringLiteral("changed ") + path;
        return changed;
    }
    bool AskRecover(QWidget*, const QString& details) override {
        asked << QStringLiteral("recover ") + details;
        return recover;
    }
};

// A restored main dialog whose Open command is answered by its own ScriptedChooser and whose
// questions by its own ScriptedQuestions.
class ScriptedDialog : public CZonewrightDlg {
public:
    explicit ScriptedDialog(const QStringList& answers = {})
        : CZonewrightDlg(nullptr, StartState::Normal) {
        chooser.answers = answers;
        SetFileChooser(&chooser);
        SetQuestions(&questions);
    }

    ScriptedChooser chooser;
    ScriptedQuestions questions;
};

// Types `text` into the cell at (row, column) of `table`: Enter opens the editor, Enter
// ends it.
inline void TypeIntoCell(QAbstractItemView* table, int row, int column, const QString& text) {
    table->setFocus();
    table->setCurrentIndex(table->model()->index(row, column));
    QTest::keyClick(table, Qt::Key_Return);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(editor, text);
    } else {
        // Chinese text arrives from the input method as a committed string.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(editor, &commit);
    }
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    // The cell's delegate ends the edit on a later turn of the event loop, and the page
    // applies the text on the turn after.
    QTRY_VERIFY(!open);
    QTest::qWait(1);
}

// A left-button drag over `widget` in four steps, as a hand moves.
inline void DragMouse(QWidget* widget, const QPoint& from, const QPoint& to,
                      Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(widget, Qt::LeftButton, mods, from);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(widget, from + (to - from) * i / 4);
    QTest::mouseRelease(widget, Qt::LeftButton, mods, to);
}

// Waits until no read started by `dlg`'s Open command runs (a shown dialog reads on a worker)
// and the checks of what it read are shown. False when one still runs after five seconds.
inline bool WaitForRead(const CZonewrightDlg& dlg) {
    return QTest::qWaitFor([&dlg] { return !dlg.Busy() && !dlg.Checking(); }, 5000);
}

// Shows `dlg` at 1100 x 700 and runs its Open command, which its chooser answers; true once the
// window is shown and the read has ended.
inline bool ShowAndOpen(CZonewrightDlg& dlg) {
    dlg.resize(1100, 700);
    dlg.show();
    if (!QTest::qWaitForWindowExposed(&dlg)) return false;
    dlg.OnOpen();
    return WaitForRead(dlg);
}

// The selected rows of a list, ascending.
inline QList<int> SelectedRows(const QAbstractItemView* list) {
    QList<int> rows;
    for (const QModelIndex& row : list->selectionModel()->selectedRows())
        rows << row.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Shows `dlg` at `size` and reads its first scripted answer as its Open command does; a failed
// check ends the calling test.
inline void ShowAndOpen(ScriptedDialog& dlg, const QSize& size) {
    dlg.resize(size);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.OnOpen();
    QVERIFY(WaitForRead(dlg));
    QVERIFY(dlg.DocumentComplete());
}

// The test programs' main. A program started with "--child" as its first argument is one a
// test started as a second process: it runs `RunChild(app)` instead of the tests and shares its
// parent's data folder.
#define ZW_APP_TEST_MAIN_WITH_CHILD(TestClass, RunChild)                                           \
    int main(int argc, char** argv) {                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                               \
        const bool child = argc > 1 && qstrcmp(argv[1], "--child") == 0;                           \
        CZonewrightApp app(argc, argv);                                                            \
        QTemporaryDir settings;                                                                    \
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());        \
        if (!child) /* recovery copies go there too */                                             \
            qputenv("XDG_DATA_HOME", settings.path().toUtf8());                                    \
        if (child) return RunChild(app);                                                           \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
#define ZW_APP_TEST_MAIN(TestClass)                                                                \
    ZW_APP_TEST_MAIN_WITH_CHILD(TestClass, [](CZonewrightApp&) { return 2; })
