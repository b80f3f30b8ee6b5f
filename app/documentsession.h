// The open document and everything that keeps it safe, without widgets: the document (owned,
// released with the engine's delete), where it came from (a file or "PACKAGE.pck:NAME"), the
// file's identity when it was read and when it was last written, the undo stack (through the
// DocumentEdit the session owns) and its clean state. Files are read on a worker thread and
// handed back through a signal; the file is watched, reloaded when it changes while the document
// is unmodified, and a save never replaces a file that changed since without the caller saying
// so. While the document is modified a recovery copy is kept under the user's data folder.
// Widgets show it and ask the user; the session itself asks nothing. User-interface thread only.
#pragma once

#include "region/region.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class DocumentEdit;
class QFileSystemWatcher;
class QTimer;
template <class T> class QFutureWatcher;

// `text` (a path, an entry's name) in the engine's code page.
VString EngineText(const QString& text);
// Splits "PACKAGE.pck:NAME" into the package's path and the entry's name; false for a plain path.
bool SplitPackageEntry(const QString& path, QString* package, QString* name);

// What a file held when the session last looked: its size, modification time and the SHA-256 of
// its bytes. For "PACKAGE.pck:NAME" the size and hash are the entry's, the time the package's.
struct FileIdentity {
    bool exists = false;
    // The file is there but its bytes could not be had: a package another program is changing.
    bool unknown = false;
    qint64 size = -1;
    QDateTime modified;
    QByteArray hash;

    // True when both name the same bytes (or both no file); the time alone does not count.
    bool SameContent(const FileIdentity& other) const;
    // The identity of `path` now; exists false when it cannot be read.
    static FileIdentity Of(const QString& path);
};

// True for a writer's refusal that another version may not share (see Region::Save).
bool IsVersionRefusal(RegionError error);

// Releases a document made by the session's reads and keeps the count of documents alive.
struct DocumentDelete {
    void operator()(Region* document) const;
};
using DocumentPtr = std::unique_ptr<Region, DocumentDelete>;

// The outcome of reading one file.
struct DocumentRead {
    enum class State {
        Complete, // the whole file was read
        Partial,  // records were read before a failure; `reason` says where and why
        Refused,  // nothing usable: no file, no "version", not UTF-16, ...; `reason` says which
    };
    QString path;
    DocumentPtr document; // null when Refused (or no memory)
    State state = State::Refused;
    QString reason;        // empty when Complete
    int unparsed = 0;      // values that did not read as numbers (UnparsedValueCount)
    FileIdentity identity; // taken before the bytes were read
};

// A recovery copy left by a program that is no longer running.
struct DocumentRecovery {
    QString metaPath; // the description (JSON) and the copy it names
    QString copyPath;
    QString source;       // where the document came from; empty for a new document
    int version = 0;      // the version 保存 writes
    bool complete = true; // false: the document held only the records read before a failure
    QString failure;      // why that read stopped
    int undoIndex = 0;    // the undo position the copy shows, in steps since the file was read
    QDateTime written;
    FileIdentity sourceIdentity; // the source's identity when the document was read or saved
};

class DocumentSession : public QObject {
    Q_OBJECT

public:
    // How often a modified document's recovery copy is written unless told otherwise.
    static constexpr int kRecoveryIntervalMs = 30000;

    explicit DocumentSession(QObject* parent = nullptr);
    ~DocumentSession() override; // a clean exit: the recovery copy goes

    Region* Document() const { return m_document.get(); }
    DocumentEdit* Edit() const { return m_edit; }
    const QString& Path() const { return m_path; } // empty: none
    int Version() const { return m_version; }      // the version 保存 writes, 0 for none
    bool Complete() const { return m_complete; }
    const QString& Failure() const { return m_failure; } // why the read stopped; empty if whole
    // Values of the document that did not read as numbers and are not edited since.
    int Unparsed() const;
    bool IsModified() const;
    // The file as the session last read or wrote it.
    const FileIdentity& Identity() const { return m_identity; }
    // True once the file changed on disk since it was read or saved, until the next read or save.
    bool ChangedOnDisk() const { return m_changedOnDisk; }

    // Reads `path` on this thread (start-up, tests); the session does not change.
    static DocumentRead ReadNow(const QString& path);
    // Reads `path` on a worker and sends ReadFinished; false (nothing started) while a read runs.
    bool StartRead(const QString& path);
    bool Reading() const { return m_reading; }
    // The result of the read that sent ReadFinished; empty document afterwards.
    DocumentRead TakeRead();
    // Makes the read's document the session's, the history empty and clean, and watches its
    // file; the old document goes after DocumentReplaced was sent. False, nothing changed, for
    // a read without a document (Refused).
    bool Adopt(DocumentRead read);
    void Close(); // no document; the recovery copy goes

    enum class SaveResult {
        Saved,
        ChangedOnDisk, // the file changed since it was read or saved; nothing written
        Refused,       // the writer refused: Document()->GetLastError() says why
        PackageBusy,   // another program is changing the package; it is unchanged
        Failed,        // SaveFailure() says why
    };
    // Writes the document to `path` (a file or "PACKAGE.pck:NAME") in `version`. Over the
    // session's own file, a file that changed since is left alone unless `overwrite`. Saved:
    // the path, version and identity are the new file's, the stack is clean, the recovery copy
    // is gone.
    SaveResult Save(const QString& path, int version, bool overwrite = false);
    const QString& SaveFailure() const { return m_saveFailure; }

    // "不保存": the changes are dropped by the user, so the recovery copy goes.
    void DiscardRecovery();
    // How often the recovery copy is written (tests, --recovery-interval); 0 stops it.
    void SetRecoveryInterval(int ms);
    // Writes the recovery copy now when the document is modified and changed since the last
    // copy; true when one was written.
    bool WriteRecovery();
    const QString& RecoveryPath() const { return m_recoveryMeta; } // empty: none written

    // The folder of recovery copies: "recovery" under the user's data folder.
    static QString RecoveryFolder();
    // Copies whose program no longer runs, the newest first.
    static std::vector<DocumentRecovery> StaleRecoveries();
    // Makes `recovery`'s copy the session's document, modified, with its source's path, version
    // and identity; the copy is then this program's. False, the session unchanged, when the
    // copy cannot be read.
    bool Restore(const DocumentRecovery& recovery);
    static void RemoveRecovery(const DocumentRecovery& recovery);

    // Documents made by any session and not yet released.
    static int LiveDocuments();

signals:
    void ReadFinished();     // TakeRead has the result
    void DocumentReplaced(); // Adopt, Close, Restore and a reload
    void Reloaded();         // the unmodified document was read again after a change on disk
    void DiskChanged();      // the file changed on disk while the document is modified
    void Saved();            // path, version or clean state changed by a save

private:
    void Watch();
    void OnFileEvent();
    void CheckDisk();
    void OnReadDone();
    void OnStackChanged();
    void RemoveOwnRecovery();
    void SetDocument(DocumentPtr document, const QString& path, int version, bool complete,
                     const QString& failure, const FileIdentity& identity);
    QString WatchedFile() const; // the file, or the package of an entry

    DocumentPtr m_document;
    DocumentEdit* m_edit;
    QString m_path;
    int m_version = 0;
    bool m_complete = true;
    QString m_failure;
    FileIdentity m_identity;
    FileIdentity m_seenOnDisk; // what the last change on disk left there
    bool m_changedOnDisk = false;
    QString m_saveFailure;

    QFutureWatcher<DocumentRead*>* m_reader;
    DocumentRead m_read;
    bool m_reading = false;
    bool m_reloading = false; // the running read is a reload after a change on disk

    QFileSystemWatcher* m_watcher;
    QTimer* m_diskTimer; // changes come in bursts: the file is looked at once they pause

    QTimer* m_recoveryTimer;
    int m_sessionNumber;        // the sessions of one process keep apart copies
    bool m_recoveryDue = false; // edits since the last copy
    int m_recoveryGeneration = 0;
    QString m_recoveryMeta;
    QString m_recoveryCopy;
};
