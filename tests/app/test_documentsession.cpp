// The document session without widgets: reading on a worker, what a read that fails in each way
// leaves, saving and the identity check against changes made on disk by another program,
// reloading an unmodified document, and the recovery copy of a modified one.
#include "appfixture.h"

#include "documentedit.h"
#include "documentsession.h"

#include "include/vwchar.h"
#include "region/regionpackage.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QUndoStack>

namespace {

// A file that can't be opened gives the same empty result as an empty one, so compare with this
// only where the file is known to exist or has expected content.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString NameOf(const Region& region) {
    return QString::fromUtf16(static_cast<const char16_t*>(region.name), region.name.GetLength());
}

// Reads `path` the way the dialog does: on the worker, then adopted.
bool OpenInSession(DocumentSession& session, const QString& path) {
    // The spy is connected before the read starts, so a read that finishes quickly is not missed.
    QSignalSpy finished(&session, &DocumentSession::ReadFinished);
    // wait runs the event loop, which the worker's result needs in order to arrive. If StartRead
    // refuses, the wait is skipped and the helper fails at once, without spending the five
    // seconds.
    if (!session.StartRead(path) || !finished.wait(5000)) return false;
    return session.Adopt(session.TakeRead());
}

// The id of a process that has ended.
qint64 EndedProcessId() {
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
}

} // namespace

// The tests share one temporary folder but work in subfolders of their own, so a change made for
// one test does not set off another's file watch. Sessions are locals of the tests, or of single
// data rows.
class TestDocumentSession : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString GoodFile(const QString& folder) {
        return WriteRegionFile(dir, folder + QStringLiteral("/region.clt"), GoodRegionText());
    }

private slots:
    // Qt Test runs this first and skips the tests if it fails. They write and discard recovery
    // copies and expect the folder to end up empty, so it must not be the user's own.
    void initTestCase() {
        // The test program's data folder is a temporary one (ZW_APP_TEST_MAIN).
        QVERIFY(!DocumentSession::RecoveryFolder().startsWith(QDir::homePath()));
    }

    void readsOnAWorkerAndAdopts() {
        const QString path = GoodFile(QStringLiteral("read"));
        DocumentSession session;
        // The count is shared by all sessions, so the test compares with its value before the read
        // and not with a fixed number. Going back to it after Close shows that the document was
        // released.
        const int live = DocumentSession::LiveDocuments();
        QVERIFY(OpenInSession(session, path));
        QCOMPARE(DocumentSession::LiveDocuments(), live + 1);
        QVERIFY(session.Document());
        QCOMPARE(session.Document()->allRegions.size(), 3u);
        QCOMPARE(session.Path(), path);
        QCOMPARE(session.Version(), 8);
        QVERIFY(session.Complete());
        QVERIFY(!session.IsModified());
        QCOMPARE(session.Identity().size, FileBytes(path).size());
        // The identity kept by the session must match one computed afresh from the file; Save
        // relies on this to tell whether the file is still the one that was read.
        QVERIFY(session.Identity().SameContent(FileIdentity::Of(path)));
        session.Close();
        QCOMPARE(DocumentSession::LiveDocuments(), live);
    }

    void aFileWithoutRecordsIsRefusedAndTheDocumentKept_data() {
        // Qt Test pairs this function with the test of the same name by the _data suffix and runs
        // that test once per row, with the columns fetched by name.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // This row goes through RegionFileBytes like the good files, so the missing version line
        // is what gets it refused. The next row has the version line but is written as plain 8-bit
        // text.
        QTest::addRow("no version")
            << RegionFileBytes(QStringLiteral("[region] a 0 3\r\n")) << QStringLiteral("版本号");
        QTest::addRow("not UTF-16") << QByteArray("version 8\r\n0\r\n") << QStringLiteral("UTF-16");
        QTest::addRow("empty") << QByteArray() << QStringLiteral("空");
    }
    void aFileWithoutRecordsIsRefusedAndTheDocumentKept() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString good = GoodFile(QStringLiteral("kept"));
        // The row's tag becomes the file name, so each row reads a file of its own.
        const QString bad = WriteFileBytes(
            dir, QStringLiteral("refused/%1.clt").arg(QTest::currentDataTag()), bytes);
        DocumentSession session;
        QVERIFY(OpenInSession(session, good));
        // Kept as a pointer, because the session must go on with the very same document object and
        // not with a fresh copy of it.
        Region* before = session.Document();
        QSignalSpy finished(&session, &DocumentSession::ReadFinished);
        QVERIFY(session.StartRead(bad));
        QVERIFY(finished.wait(5000));
        // The read is taken by hand here, not through OpenInSession, so that its state and reason
        // can be looked at before it is adopted.
        DocumentRead read = session.TakeRead();
        QCOMPARE(int(read.state), int(DocumentRead::State::Refused));
        QVERIFY(!read.document);
        QVERIFY2(read.reason.contains(reason), qPrintable(read.reason));
        // Adopt takes the read by move, so the checks on its fields have to come before this call.
        QVERIFY(!session.Adopt(std::move(read)));
        QCOMPARE(session.Document(), before);
        QCOMPARE(session.Path(), good);
    }

    void unparsableTokensAreCounted() {
        QString text = GoodRegionText();
        // One coordinate becomes a word. The read must still come out Complete with the bad token
        // counted: tokens that don't parse are reported beside the state and do not refuse the
        // file.
        text.replace(QStringLiteral("100 0 100"), QStringLiteral("abc 0 100"));
        const QString path = WriteRegionFile(dir, QStringLiteral("abc/region.clt"), text);
        // ReadNow gives its result directly, without a session, a signal or an event loop.
        const DocumentRead read = DocumentSession::ReadNow(path);
        QCOMPARE(int(read.state), int(DocumentRead::State::Complete));
        QCOMPARE(read.unparsed, 1);
    }

    void aSaveOverAFileChangedOnDiskWaitsForTheWord() {
        const QString path = GoodFile(QStringLiteral("changed"));
        DocumentSession session;
        QVERIFY(OpenInSession(session, path));
        // Makes the document modified, so the save below has a change to write and the user has
        // something to lose.
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("新城门")));
        // Another program's change, of the same size: only the content tells.
        QString other = GoodRegionText();
        // Both names are two characters long, so the file keeps its size in UTF-16. A check by
        // size alone would take it for unchanged, and the comparison two lines down makes sure the
        // case stays that way.
        other.replace(QStringLiteral("擂台"), QStringLiteral("校场"));
        const QByteArray theirs = RegionFileBytes(other);
        QCOMPARE(theirs.size(), FileBytes(path).size());
        QVERIFY(!WriteFileBytes(dir, QStringLiteral("changed/region.clt"), theirs).isEmpty());

        // The save must stop before it writes: the other program's bytes stay on disk and the
        // document stays modified, so neither side's work is lost.
        QCOMPARE(int(session.Save(path, 8)), int(DocumentSession::SaveResult::ChangedOnDisk));
        QCOMPARE(FileBytes(path), theirs);
        QVERIFY(session.IsModified());
        QVERIFY(session.ChangedOnDisk());
        // Saved elsewhere, the check is not that file's.
        const QString copy = dir.filePath(QStringLiteral("changed/copy.clt"));
        QCOMPARE(int(session.Save(copy, 8)), int(DocumentSession::SaveResult::Saved));
        QCOMPARE(session.Path(), copy);
        // Saving the copy left the document unmodified and moved the session to the copy's path.
        // This edit gives the save back to the first path something new to write.
        QVERIFY(session.Edit()->SetRegionType(0, 3));
        // The user said to overwrite.
        QCOMPARE(int(session.Save(path, 8, true)), int(DocumentSession::SaveResult::Saved));
        QVERIFY(!session.IsModified());
        QVERIFY(!session.ChangedOnDisk());
        // Reads the file from disk into a separate Region, so the check does not rest on what the
        // session holds in memory. The name set before the first, stopped save must be there.
        Region reread;
        QVERIFY(reread.Load(VToString(reinterpret_cast<const char16_t*>(path.utf16()))));
        QCOMPARE(NameOf(*reread.allRegions[0]), QStringLiteral("新城门"));
        // Its own save is not a change on disk.
        QVERIFY(session.Edit()->SetRegionType(0, 4));
        // Passes without the overwrite argument because the previous save renewed the stored
        // identity. If it were still that of the file first read, the session would take its own
        // write for a change by others.
        QCOMPARE(int(session.Save(path, 8)), int(DocumentSession::SaveResult::Saved));
    }

    void anUnmodifiedDocumentIsReloadedAfterAChangeOnDisk() {
        const QString path = GoodFile(QStringLiteral("reload"));
        DocumentSession session;
        QVERIFY(OpenInSession(session, path));
        QSignalSpy reloaded(&session, &DocumentSession::Reloaded);
        QSignalSpy changed(&session, &DocumentSession::DiskChanged);
        QString other = GoodRegionText();
        other.replace(QStringLiteral("擂台"), QStringLiteral("新校场"));
        // Replaced by a rename, as editors and version control do.
        const QString temp = WriteRegionFile(dir, QStringLiteral("reload/region.clt.new"), other);
        // QFile::rename does not replace an existing file, so the old one is removed first. For a
        // moment the path has no file, and the watch has to get over that.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(temp, path));
        QVERIFY(reloaded.wait(5000));
        // With nothing to lose, the session reloads by itself and sends Reloaded; DiskChanged is
        // kept for a document with unsaved changes.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(NameOf(*session.Document()->allRegions[2]), QStringLiteral("新校场"));
        QVERIFY(!session.IsModified());
        // Steps made on the old document can't be applied to the new one, so the reload leaves an
        // empty stack.
        QCOMPARE(session.Edit()->Stack()->count(), 0);

        // The watch follows the new file: a second change, with the document modified now.
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("北门")));
        QVERIFY(
            !WriteRegionFile(dir, QStringLiteral("reload/region.clt"), GoodRegionText()).isEmpty());
        QVERIFY(changed.wait(5000));
        // Still the one reload from before: the modified document is left alone and the change is
        // merely announced. The user's name stays in memory, and a plain save is held back.
        QCOMPARE(reloaded.count(), 1);
        QVERIFY(session.ChangedOnDisk());
        QCOMPARE(NameOf(*session.Document()->allRegions[0]), QStringLiteral("北门"));
        QCOMPARE(int(session.Save(path, 8)), int(DocumentSession::SaveResult::ChangedOnDisk));
    }

    void theWatchFollowsTheFileOurSaveRenamedIntoPlace() {
        const QString path = GoodFile(QStringLiteral("ownsave"));
        DocumentSession session;
        QVERIFY(OpenInSession(session, path));
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("新城门")));
        QCOMPARE(int(session.Save(path, 8)), int(DocumentSession::SaveResult::Saved));
        // Our own save is no change on disk.
        QSignalSpy reloaded(&session, &DocumentSession::Reloaded);
        QSignalSpy changed(&session, &DocumentSession::DiskChanged);
        // Runs the event loop for 400 ms so that a delayed notice from the file watch has time to
        // arrive; checking at once would pass without having tested anything.
        QTest::qWait(400);
        QCOMPARE(reloaded.count() + changed.count(), 0);
        // Another program's change to the file the save put in place is seen.
        QVERIFY(!WriteRegionFile(dir, QStringLiteral("ownsave/region.clt"), GoodRegionText())
                     .isEmpty());
        // The document is unmodified since the save, so the change leads to a reload, and the name
        // goes back from the edited one to the one in the good text.
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(NameOf(*session.Document()->allRegions[0]), QStringLiteral("城门"));
    }

    void aPackageEntryIsKnownByItsBytes() {
        const QString pack = dir.filePath(QStringLiteral("package/data.pck"));
        QDir().mkpath(QFileInfo(pack).absolutePath());
        // The package has a second entry, so an identity taken from the package as a whole would
        // differ from that of region.clt.
        QVERIFY(WritePackage(pack,
                             {{QStringLiteral("readme.txt"), QByteArray("hello")},
                              {QStringLiteral("region.clt"), RegionFileBytes(GoodRegionText())}}));
        // A package entry is addressed as the package's path, a colon and the entry's name, and
        // this one string serves for reading, saving and the identity.
        const QString entry = pack + QStringLiteral(":region.clt");
        const FileIdentity identity = FileIdentity::Of(entry);
        QVERIFY(identity.exists);
        // The hash is SHA-256 over the entry's own bytes, so it can be compared with a hash of the
        // text that was put in.
        QCOMPARE(identity.hash, QCryptographicHash::hash(RegionFileBytes(GoodRegionText()),
                                                         QCryptographicHash::Sha256));
        DocumentSession session;
        QVERIFY(OpenInSession(session, entry));
        QVERIFY(session.Identity().SameContent(identity));
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("包中")));
        QCOMPARE(int(session.Save(entry, 8)), int(DocumentSession::SaveResult::Saved));
        // The save changed the entry, so the identity taken before it no longer matches, while the
        // session's must have moved on to the new content.
        QVERIFY(!FileIdentity::Of(entry).SameContent(identity));
        QVERIFY(session.Identity().SameContent(FileIdentity::Of(entry)));

        // Another program puts other bytes into the entry while the document is modified.
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("包外")));
        QSignalSpy changed(&session, &DocumentSession::DiskChanged);
        const QByteArray theirs = RegionFileBytes(BrokenRegionText());
        char packPath[MAX_PATH_LEN];
        VStrCopyCut(packPath, sizeof packPath,
                    VToString(reinterpret_cast<const char16_t*>(pack.utf16())));
        // Called directly and not through the session, so to the session it is a change by someone
        // else. The entry's name stays and its bytes differ, which is what the next save must
        // notice.
        QCOMPARE(int(ReplacePackageEntry(packPath, "region.clt", theirs.constData(),
                                         uint32_t(theirs.size()))),
                 int(PackageReplaceResult::Replaced));
        QVERIFY(changed.wait(5000));
        QCOMPARE(int(session.Save(entry, 8)), int(DocumentSession::SaveResult::ChangedOnDisk));
    }

    void aModifiedDocumentKeepsARecoveryCopy() {
        const QString path = GoodFile(QStringLiteral("recovery"));
        DocumentSession session;
        session.SetRecoveryInterval(0);
        QVERIFY(OpenInSession(session, path));
        QVERIFY(!session.WriteRecovery()); // unmodified: nothing to keep
        // Three renames and one undo leave three steps on the stack with the index at 2. The copy
        // must therefore hold the first two names and the old third one, and report undo index 2.
        QVERIFY(session.Edit()->SetRegionName(0, QStringLiteral("一")));
        QVERIFY(session.Edit()->SetRegionName(1, QStringLiteral("二")));
        QVERIFY(session.Edit()->SetRegionName(2, QStringLiteral("三")));
        session.Edit()->Stack()->undo();
        QVERIFY(session.WriteRecovery());
        QVERIFY(!session.WriteRecovery()); // nothing changed since
        const QString meta = session.RecoveryPath();
        QVERIFY(QFileInfo(meta).isFile());
        // Our own copy is not offered: this program still runs.
        QVERIFY(DocumentSession::StaleRecoveries().empty());

        // As if the program had been killed: the copy names a process that has ended.
        QFile file(meta);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        // "program" holds the id of the process that wrote the copy, which decides whether the
        // copy is offered. JSON numbers are doubles, and a process id fits in one exactly.
        object[QStringLiteral("program")] = double(EndedProcessId());
        // Truncate matters if the new text is shorter than the old: a leftover tail would make the
        // JSON invalid.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
        file.close();
        const std::vector<DocumentRecovery> stale = DocumentSession::StaleRecoveries();
        QCOMPARE(stale.size(), size_t(1));
        QCOMPARE(stale[0].source, path);
        QCOMPARE(stale[0].version, 8);
        QCOMPARE(stale[0].undoIndex, 2);

        // A second session stands for the restarted program, while the first stays alive and keeps
        // its own recovery files until it discards them at the end.
        DocumentSession restarted;
        QVERIFY(restarted.Restore(stale[0]));
        // The restored document differs from the file on disk, so it counts as modified and the
        // user is still asked to save it. Its path is the original file, not the copy.
        QVERIFY(restarted.IsModified());
        QCOMPARE(restarted.Path(), path);
        QCOMPARE(NameOf(*restarted.Document()->allRegions[0]), QStringLiteral("一"));
        QCOMPARE(NameOf(*restarted.Document()->allRegions[1]), QStringLiteral("二"));
        QCOMPARE(NameOf(*restarted.Document()->allRegions[2]), QStringLiteral("擂台"));
        // Restoring uses up the old copy, so it is not offered twice. The new session already has
        // one of its own, which keeps the unsaved work covered until the save.
        QVERIFY(!QFileInfo(stale[0].metaPath).exists());
        QVERIFY(QFileInfo(restarted.RecoveryPath()).isFile());
        // The file on disk has not changed since the first session read it, so the save goes
        // through without the overwrite argument, and the recovery copy is dropped with it.
        QCOMPARE(int(restarted.Save(path, 8)), int(DocumentSession::SaveResult::Saved));
        QVERIFY(restarted.RecoveryPath().isEmpty());
        QVERIFY(QDir(DocumentSession::RecoveryFolder())
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .size() <= 2); // `session`'s own
        // Once the first session lets go of its copy the folder must be empty, which shows that
        // neither the restore nor the save left files behind.
        session.DiscardRecovery();
        QVERIFY(QDir(DocumentSession::RecoveryFolder())
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
    }
};

ZW_APP_TEST_MAIN(TestDocumentSession)
#include "test_documentsession.moc"
