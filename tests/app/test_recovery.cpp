// Recovery after a killed program, with real processes: a child program opens a file with a
// short recovery interval (--recovery-interval), edits it and undoes the last edit, and is
// killed with SIGKILL once its recovery copy is written; a second program started afterwards
// is offered the copy, restores it at the undo position it was written at, and drops it on
// its clean exit.
#include "appfixture.h"

#include "documentedit.h"
#include "documentsession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextStream>
#include <QUndoStack>

namespace {

QString NameOf(const Region& region) {
    return QString::fromUtf16(static_cast<const char16_t*>(region.name), region.name.GetLength());
}

// The child programs:
//   --child edit SECONDS FILE EDIT...   opens FILE as the program does at start, applies each
//                                       EDIT ("name:INDEX:TEXT" or "undo") and runs until killed
//   --child restore                     answers the recovery offer with 恢复 and prints what it
//                                       restored as one JSON object
int RunChild(CZonewrightApp& app) {
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    ScriptedDialog dlg;
    if (args.value(2) == QStringLiteral("restore")) {
        const bool restored = dlg.OfferRecovery();
        QJsonArray names;
        if (dlg.Document())
            for (const Region* region : dlg.Document()->allRegions)
                names.append(NameOf(*region));
        QJsonObject state;
        state[QStringLiteral("restored")] = restored;
        state[QStringLiteral("path")] = dlg.DocumentPath();
        state[QStringLiteral("modified")] = dlg.IsModified();
        state[QStringLiteral("names")] = names;
        state[QStringLiteral("asked")] = QJsonArray::fromStringList(dlg.questions.asked);
        out << QJsonDocument(state).toJson(QJsonDocument::Compact) << '\n';
        return restored ? 0 : 1;
    }
    ZonewrightOptions options;
    QString error;
    if (!app.ParseCommandLine(
            {args.value(0), QStringLiteral("--recovery-interval"), args.value(3), args.value(4)},
            &options, &error) ||
        !dlg.OpenPath(options.file))
        return 3;
    dlg.Session()->SetRecoveryInterval(options.recoveryIntervalMs);
    for (const QString& edit : args.mid(5)) {
        const QStringList parts = edit.split(QLatin1Char(':'));
        if (parts.value(0) == QStringLiteral("undo"))
            dlg.Edit()->Stack()->undo();
        else if (!dlg.Edit()->SetRegionName(parts.value(1).toInt(), parts.value(2)))
            return 4;
    }
    out << "edited\n";
    out.flush();
    return app.exec();
}

// The description of the one recovery copy in the folder, empty while there is none.
QJsonObject RecoveryDescription() {
    const QDir folder(DocumentSession::RecoveryFolder());
    const QStringList metas = folder.entryList({QStringLiteral("*.json")}, QDir::Files);
    if (metas.size() != 1) return QJsonObject();
    QFile file(folder.filePath(metas[0]));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void aKilledProgramsEditsAreRestoredAtTheirUndoPosition() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("killed/region.clt"), GoodRegionText());
        QProcess editor;
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), QStringLiteral("edit"), QStringLiteral("0.2"),
                      path, QStringLiteral("name:0:一"), QStringLiteral("name:1:二"),
                      QStringLiteral("name:2:三"), QStringLiteral("undo")});
        QVERIFY(editor.waitForReadyRead(10000));
        QCOMPARE(editor.readLine().trimmed(), QByteArray("edited"));
        // The copy shows the document two steps after the file was read.
        QTRY_VERIFY_WITH_TIMEOUT(RecoveryDescription()[QStringLiteral("undoIndex")].toInt(-1) == 2,
                                 10000);
        const QJsonObject written = RecoveryDescription();
        QCOMPARE(written[QStringLiteral("source")].toString(), path);
        QCOMPARE(qint64(written[QStringLiteral("program")].toDouble()), editor.processId());
        // Nothing changed since: the copy is not written again.
        const QDir folder(DocumentSession::RecoveryFolder());
        const QStringList files = folder.entryList(QDir::Files);
        QTest::qWait(700);
        QCOMPARE(folder.entryList(QDir::Files), files);
        QCOMPARE(RecoveryDescription(), written);

        editor.kill(); // SIGKILL: nothing of the program runs any more
        QVERIFY(editor.waitForFinished(5000));
        QCOMPARE(editor.exitStatus(), QProcess::CrashExit);
        QCOMPARE(DocumentSession::StaleRecoveries().size(), size_t(1));

        QProcess restarted;
        restarted.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        restarted.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), QStringLiteral("restore")});
        QVERIFY(restarted.waitForFinished(10000));
        QCOMPARE(restarted.exitCode(), 0);
        const QJsonObject state =
            QJsonDocument::fromJson(restarted.readAllStandardOutput()).object();
        QVERIFY(state[QStringLiteral("restored")].toBool());
        QCOMPARE(state[QStringLiteral("path")].toString(), path);
        QVERIFY(state[QStringLiteral("modified")].toBool());
        QCOMPARE(state[QStringLiteral("names")].toArray(),
                 QJsonArray({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("擂台")}));
        const QJsonArray asked = state[QStringLiteral("asked")].toArray();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].toString().contains(QStringLiteral("第 2 步")),
                 qPrintable(asked[0].toString()));
        // The restored changes were the second program's; its clean exit dropped the copy.
        QVERIFY(folder.entryList(QDir::Files).isEmpty());
    }

    void aDiscardedCopyIsGoneAndAMinimisedWindowAsks() {
        const QString path =
            WriteRegionFile(dir, QStringLiteral("discard/region.clt"), GoodRegionText());
        QProcess editor;
        editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), QStringLiteral("edit"), QStringLiteral("0.2"),
                      path, QStringLiteral("name:0:一")});
        QTRY_VERIFY_WITH_TIMEOUT(!RecoveryDescription().isEmpty(), 10000);
        editor.kill();
        QVERIFY(editor.waitForFinished(5000));

        // A window that starts minimised is restored for the question.
        CZonewrightDlg dlg(nullptr, CZonewrightDlg::StartState::Minimised);
        ScriptedQuestions questions;
        dlg.SetQuestions(&questions);
        dlg.show();
        QVERIFY(dlg.isMinimized());
        questions.recover = false; // 丢弃
        QVERIFY(!dlg.OfferRecovery());
        QVERIFY(!dlg.isMinimized());
        QCOMPARE(questions.asked.size(), 1);
        QVERIFY(!dlg.Document());
        QVERIFY(QDir(DocumentSession::RecoveryFolder()).entryList(QDir::Files).isEmpty());
        QVERIFY(!dlg.OfferRecovery());
        QCOMPARE(questions.asked.size(), 1);
    }

    // The copy goes when the changes are saved, when the user drops them, and on a clean exit.
    void theCopyGoesWithTheChanges_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("保存") << QStringLiteral("save");
        QTest::newRow("不保存") << QStringLiteral("discard");
        QTest::newRow("clean exit") << QStringLiteral("exit");
        QTest::newRow("undone") << QStringLiteral("undo");
    }
    void theCopyGoesWithTheChanges() {
        QFETCH(QString, way);
        const QString path =
            WriteRegionFile(dir, way + QStringLiteral("/region.clt"), GoodRegionText());
        const QDir folder(DocumentSession::RecoveryFolder());
        {
            ScriptedDialog dlg({path});
            dlg.OnOpen();
            QVERIFY(dlg.Edit()->SetRegionName(0, QStringLiteral("改")));
            QVERIFY(dlg.Session()->WriteRecovery());
            QCOMPARE(folder.entryList(QDir::Files).size(), 2); // the description and the copy
            if (way == QStringLiteral("save")) {
                QVERIFY(dlg.OnSave());
            } else if (way == QStringLiteral("discard")) {
                dlg.questions.unsaved = DialogQuestions::Unsaved::Discard;
                QVERIFY(dlg.MaybeKeepChanges());
            } else if (way == QStringLiteral("undo")) {
                dlg.Edit()->Stack()->undo();
            }
            if (way != QStringLiteral("exit")) QVERIFY(folder.entryList(QDir::Files).isEmpty());
        }
        QVERIFY(folder.entryList(QDir::Files).isEmpty());
    }
};

ZW_APP_TEST_MAIN_WITH_CHILD(TestRecovery, RunChild)
#include "test_recovery.moc"
