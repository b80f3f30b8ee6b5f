#include "documentsession.h"

#include "documentedit.h"
#include "recordfields.h"

#include "include/vfileimage.h"
#include "include/vfilemodule.h"
#include "include/vprocess.h"
#include "include/vtextconv.h"
#include "include/vwchar.h"
#include "region/regionpackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {

// A file written by another program often arrives in several writes: it is looked at once
// its events pause this long.
constexpr int kDiskSettleMs = 250;

int s_liveDocuments = 0;
int s_sessions = 0; // numbers the recovery copies of the sessions of one process

int ClampedVersion(const Region& document) {
    const int version = document.GetFileVersion();
    return version >= Region::MIN_VERSION && version <= Region::MAX_VERSION ? version : 0;
}

bool SamePath(const QString& a, const QString& b) {
    return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

QJsonObject IdentityJson(const FileIdentity& identity) {
    QJsonObject object;
    object[QStringLiteral("exists")] = identity.exists;
    object[QStringLiteral("size")] = double(identity.size);
    object[QStringLiteral("modified")] = identity.modified.toString(Qt::ISODateWithMs);
    object[QStringLiteral("sha256")] = QString::fromLatin1(identity.hash.toHex());
    return object;
}

FileIdentity IdentityFromJson(const QJsonObject& object) {
    FileIdentity identity;
    identity.exists = object[QStringLiteral("exists")].toBool();
    identity.size = qint64(object[QStringLiteral("size")].toDouble(-1));
    identity.modified =
        QDateTime::fromString(object[QStringLiteral("modified")].toString(), Qt::ISODateWithMs);
    identity.hash = QByteArray::fromHex(object[QStringLiteral("sha256")].toString().toLatin1());
    return identity;
}

} // namespace

VString EngineText(const QString& text) {
    return VToString(reinterpret_cast<const char16_t*>(text.utf16()));
}

bool SplitPackageEntry(const QString& path, QString* package, QString* name) {
    std::string pack, entry;
    if (!SplitPackagePath(path.toStdString(), &pack, &entry)) return false;
    *package = QString::fromStdString(pack);
    *name = QString::fromStdString(entry);
    return true;
}

bool IsVersionRefusal(RegionError error) {
    return error == RegionError::VersionCannotHold || error == RegionError::NameNotWritable ||
           error == RegionError::VersionOutOfRange;
}

namespace {

// SHA-256 through libcrypto, which uses the processor's SHA instructions where it has them:
// the identity of a large file is taken on every open and save, and Qt's portable digest
// costs more than reading the document.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) {
        m_ok = m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) == 1;
    }
    ~Sha256() {
        EVP_MD_CTX_free(m_context);
        // Hashes run on pool threads that may still be alive when the program ends: their
        // libcrypto state goes with each hash, not at a thread exit that comes too late.
        OPENSSL_thread_stop();
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Add(const void* bytes, size_t count) {
        m_ok = m_ok && (count == 0 || EVP_DigestUpdate(m_context, bytes, count) == 1);
        return m_ok;
    }
    // The digest; empty when any step failed.
    QByteArray Result() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_context, digest, &length) != 1) return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(digest), int(length));
    }

private:
    EVP_MD_CTX* m_context;
    bool m_ok = false;
};

} // namespace

bool FileIdentity::SameContent(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return !exists || (size == other.size && hash == other.hash);
}

FileIdentity FileIdentity::Of(const QString& path) {
    FileIdentity identity;
    QString package, entry;
    if (SplitPackageEntry(path, &package, &entry)) {
        const QFileInfo info(package);
        char packPath[MAX_PATH_LEN];
        char entryPath[MAX_PATH_LEN];
        VStrCopyCut(packPath, sizeof packPath, EngineText(package));
        RegionPackageMount mount;
        VFileImage image;
        const PackageEntryError opened = mount.Open(packPath);
        identity.unknown = opened == PackageEntryError::CannotOpen;
        if (opened != PackageEntryError::None ||
            mount.EntryPath(EngineText(entry), entryPath) != PackageEntryError::None ||
            !image.Init(entryPath, false))
            return identity;
        identity.exists = true;
        identity.modified = info.lastModified().toUTC();
        identity.size = image.GetLength();
        Sha256 hash;
        if (!hash.Add(image.GetData(), size_t(identity.size))) return FileIdentity();
        identity.hash = hash.Result();
        return identity;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return identity;
    Sha256 hash;
    std::vector<char> block(size_t(1) << 20);
    for (;;) {
        const qint64 got = file.read(block.data(), qint64(block.size()));
        if (got < 0 || !hash.Add(block.data(), size_t(got))) return identity;
        if (got == 0) break;
    }
    identity.exists = true;
    identity.size = file.size();
    identity.modified = file.fileTime(QFileDevice::FileModificationTime).toUTC();
    identity.hash = hash.Result();
    return identity;
}

void DocumentDelete::operator()(Region* document) const {
    delete document; // the engine's global delete, as the engine's new made it
    --s_liveDocuments;
}

DocumentSession::DocumentSession(QObject* parent)
    : QObject(parent), m_edit(new DocumentEdit(this)),
      m_reader(new QFutureWatcher<DocumentRead*>(this)), m_watcher(new QFileSystemWatcher(this)),
      m_diskTimer(new QTimer(this)), m_recoveryTimer(new QTimer(this)) {
    m_sessionNumber = ++s_sessions;
    connect(m_reader, &QFutureWatcher<DocumentRead*>::finished, this, &DocumentSession::OnReadDone);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &DocumentSession::OnFileEvent);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DocumentSession::OnFileEvent);
    m_diskTimer->setSingleShot(true);
    m_diskTimer->setInterval(kDiskSettleMs);
    connect(m_diskTimer, &QTimer::timeout, this, &DocumentSession::CheckDisk);
    connect(m_edit->Stack(), &QUndoStack::indexChanged, this, &DocumentSession::OnStackChanged);
    connect(m_recoveryTimer, &QTimer::timeout, this, &DocumentSession::WriteRecovery);
    SetRecoveryInterval(kRecoveryIntervalMs);
}

DocumentSession::~DocumentSession() {
    if (m_reading) {
        m_reader->waitForFinished();
        delete m_reader->result();
    }
    RemoveOwnRecovery();
    // The steps of the stack own records: they go before the document they came from.
    m_edit->SetDocument(nullptr);
}

bool DocumentSession::IsModified() const {
    return !m_edit->Stack()->isClean();
}

int DocumentSession::Unparsed() const {
    return m_document ? UnparsedValueCount(*m_document) : 0;
}

int DocumentSession::LiveDocuments() {
    return s_liveDocuments;
}

DocumentRead DocumentSession::ReadNow(const QString& path) {
    DocumentRead read;
    read.path = path;
    QString package, entry;
    const bool inPackage = SplitPackageEntry(path, &package, &entry);
    // A file's identity is taken on another worker while Load reads it. A change while either
    // runs moves the file's time or size, and then the identity names no content at all, so
    // that the change shows as a change on disk instead of going unseen. A package is read
    // through the package manager, one read at a time: its entry's identity comes first.
    const QFileInfo before(path);
    const qint64 beforeSize = before.size();
    const QDateTime beforeTime = before.lastModified();
    QFuture<FileIdentity> identity;
    if (inPackage)
        read.identity = FileIdentity::Of(path);
    else
        identity = QtConcurrent::run([path] { return FileIdentity::Of(path); });
    const auto takeIdentity = [&] {
        if (inPackage) return;
        read.identity = identity.result();
        const QFileInfo after(path);
        if (after.size() != beforeSize || after.lastModified() != beforeTime)
            read.identity.hash.clear();
    };
    DocumentPtr fresh(new Region);
    if (!fresh) {
        takeIdentity();
        read.reason = QStringLiteral("内存不足，无法建立区域文档。");
        return read;
    }
    ++s_liveDocuments;
    VString strResFile = EngineText(path);
    // A file inside a package is read through the package manager, the package mounted while
    // Load runs; one that does not mount reads as a missing file.
    RegionPackageMount mount;
    if (inPackage) {
        char packPath[MAX_PATH_LEN];
        char entryPath[MAX_PATH_LEN];
        VStrCopyCut(packPath, sizeof packPath, EngineText(package));
        if (mount.Open(packPath) == PackageEntryError::None &&
            mount.EntryPath(EngineText(entry), entryPath) == PackageEntryError::None)
            strResFile = entryPath;
    }
    const bool loaded = fresh->Load(strResFile);
    takeIdentity();
    read.unparsed = UnparsedValueCount(*fresh);
    if (loaded) {
        read.state = DocumentRead::State::Complete;
    } else {
        read.reason = LoadFailureText(*fresh);
        const bool none = fresh->allRegions.empty() && fresh->transportBoxes.empty() &&
                          fresh->guildBuildings.empty();
        // A file that gave no record (no version, not UTF-16, missing) is not a region file
        // read in part: there is nothing to show.
        read.state = none ? DocumentRead::State::Refused : DocumentRead::State::Partial;
    }
    read.document = std::move(fresh);
    if (read.state == DocumentRead::State::Refused) read.document.reset();
    return read;
}

bool DocumentSession::StartRead(const QString& path) {
    if (m_reading) return false;
    m_reading = true;
    m_reader->setFuture(QtConcurrent::run([path] { return new DocumentRead(ReadNow(path)); }));
    return true;
}

void DocumentSession::OnReadDone() {
    m_reading = false;
    std::unique_ptr<DocumentRead> done(m_reader->result());
    if (!m_reloading) {
        m_read = std::move(*done);
        emit ReadFinished();
        return;
    }
    m_reloading = false;
    // Taken only when nothing was edited meanwhile and the file reads whole; otherwise the user
    // is told and the document stays.
    if (!IsModified() && done->state == DocumentRead::State::Complete &&
        SamePath(done->path, m_path)) {
        const int version = ClampedVersion(*done->document);
        SetDocument(std::move(done->document), done->path, version, true, QString(),
                    done->identity);
        emit Reloaded();
        return;
    }
    m_changedOnDisk = true;
    emit DiskChanged();
}

DocumentRead DocumentSession::TakeRead() {
    return std::move(m_read);
}

bool DocumentSession::Adopt(DocumentRead read) {
    if (!read.document) return false;
    const int version = ClampedVersion(*read.document);
    const bool complete = read.state == DocumentRead::State::Complete;
    SetDocument(std::move(read.document), read.path, version, complete, read.reason, read.identity);
    return true;
}

void DocumentSession::Close() {
    SetDocument(nullptr, QString(), 0, true, QString(), FileIdentity());
}

void DocumentSession::SetDocument(DocumentPtr document, const QString& path, int version,
                                  bool complete, const QString& failure,
                                  const FileIdentity& identity) {
    RemoveOwnRecovery();
    DocumentPtr old = std::move(m_document);
    m_document = std::move(document);
    m_path = path;
    m_version = version;
    m_complete = complete;
    m_failure = complete ? QString() : failure;
    m_identity = identity;
    m_changedOnDisk = false;
    m_recoveryDue = false;
    m_edit->SetDocument(m_document.get());
    Watch();
    // The views point into the old document, so they let go of it before it goes.
    emit DocumentReplaced();
    old.reset();
}

QString DocumentSession::WatchedFile() const {
    QString package, entry;
    return SplitPackageEntry(m_path, &package, &entry) ? package : m_path;
}

void DocumentSession::Watch() {
    if (!m_watcher->files().isEmpty()) m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty()) m_watcher->removePaths(m_watcher->directories());
    if (m_path.isEmpty()) return;
    const QFileInfo file(WatchedFile());
    // The folder too: a file replaced by a rename (our own saves, most editors, version
    // control) is a new file the old watch does not follow, and a removed one may come back.
    m_watcher->addPath(file.absolutePath());
    if (file.exists()) m_watcher->addPath(file.absoluteFilePath());
}

void DocumentSession::OnFileEvent() {
    m_diskTimer->start();
}

void DocumentSession::CheckDisk() {
    if (m_path.isEmpty() || !m_document) return;
    if (m_reading) {
        m_diskTimer->start(); // the package manager serves one read at a time
        return;
    }
    Watch();
    const FileIdentity now = FileIdentity::Of(m_path);
    if (now.unknown) return; // its editor's end changes the package again
    if (now.SameContent(m_identity)) {
        m_identity.modified = now.modified;
        return;
    }
    if (m_changedOnDisk && now.SameContent(m_seenOnDisk)) return; // told already
    m_seenOnDisk = now;
    if (!IsModified() && now.exists) {
        m_reloading = true;
        StartRead(m_path);
        return;
    }
    m_changedOnDisk = true;
    emit DiskChanged();
}

DocumentSession::SaveResult DocumentSession::Save(const QString& path, int version,
                                                  bool overwrite) {
    m_saveFailure.clear();
    if (!m_document) {
        m_saveFailure = QStringLiteral("没有打开的文档。");
        return SaveResult::Failed;
    }
    if (SamePath(path, m_path) && !overwrite) {
        // A package that cannot be looked into now is left to the write, which tells why.
        const FileIdentity now = FileIdentity::Of(path);
        if (!now.unknown && !now.SameContent(m_identity)) {
            m_changedOnDisk = true;
            return SaveResult::ChangedOnDisk;
        }
    }
    // A file inside a package is written beside the package by the writer, then its bytes
    // replace the entry.
    QString package, entry;
    const bool inPackage = SplitPackageEntry(path, &package, &entry);
    QTemporaryFile written(
        QFileInfo(package).absoluteDir().filePath(QStringLiteral(".zonewright-XXXXXX.clt")));
    if (inPackage) {
        if (!written.open()) {
            m_saveFailure =
                QStringLiteral("无法在软件包旁边建立临时文件：%1").arg(written.errorString());
            return SaveResult::Failed;
        }
        written.close();
    }
    if (!m_document->Save(EngineText(inPackage ? written.fileName() : path), version)) {
        m_saveFailure = SaveFailureText(*m_document, version);
        return IsVersionRefusal(m_document->GetLastError()) ? SaveResult::Refused
                                                            : SaveResult::Failed;
    }
    if (inPackage) {
        QFile file(written.fileName());
        if (!file.open(QIODevice::ReadOnly)) {
            m_saveFailure = QStringLiteral("无法读回写好的临时文件：%1").arg(file.errorString());
            return SaveResult::Failed;
        }
        const QByteArray bytes = file.readAll();
        char packPath[MAX_PATH_LEN];
        VStrCopyCut(packPath, sizeof packPath, EngineText(package));
        switch (ReplacePackageEntry(packPath, EngineText(entry), bytes.constData(),
                                    uint32_t(bytes.size()))) {
        case PackageReplaceResult::Replaced:
            break;
        case PackageReplaceResult::Busy:
            m_saveFailure = QStringLiteral("另一个程序正在修改这个软件包。软件包没有改动，"
                                           "文档的修改仍然保留，请稍后再保存。");
            return SaveResult::PackageBusy;
        case PackageReplaceResult::Failed:
            m_saveFailure = QStringLiteral("软件包无法以编辑方式打开，其中没有这个文件，或者写入"
                                           "失败。文档的修改仍然保留。");
            return SaveResult::Failed;
        }
    }
    m_path = path;
    m_version = version;
    m_complete = true;
    m_failure.clear();
    m_identity = FileIdentity::Of(path);
    m_changedOnDisk = false;
    m_edit->Stack()->setClean();
    RemoveOwnRecovery();
    Watch();
    emit Saved();
    return SaveResult::Saved;
}

void DocumentSession::OnStackChanged() {
    m_recoveryDue = true;
    // Back at the saved state: there is nothing to recover.
    if (!IsModified()) RemoveOwnRecovery();
}

void DocumentSession::SetRecoveryInterval(int ms) {
    if (ms > 0)
        m_recoveryTimer->start(ms);
    else
        m_recoveryTimer->stop();
}

QString DocumentSession::RecoveryFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recovery"));
}

bool DocumentSession::WriteRecovery() {
    if (!m_document || !IsModified() || !m_recoveryDue) return false;
    const QDir folder(RecoveryFolder());
    if (!folder.mkpath(QStringLiteral("."))) return false;
    const QString stem = QStringLiteral("%1-%2").arg(VSysProcessId()).arg(m_sessionNumber);
    // Each copy has a name of its own and the description names it, so that the description
    // and its copy always belong together, whenever the program stops.
    const QString copy =
        folder.filePath(QStringLiteral("%1-%2.clt").arg(stem).arg(++m_recoveryGeneration));
    int version = m_version ? m_version : Region::MAX_VERSION;
    if (!m_document->Save(EngineText(copy), version)) {
        version = Region::MAX_VERSION; // the newest version holds every field
        if (!m_document->Save(EngineText(copy), version)) return false;
    }
    QJsonObject meta;
    meta[QStringLiteral("program")] = double(VSysProcessId());
    meta[QStringLiteral("source")] = m_path;
    meta[QStringLiteral("version")] = m_version;
    meta[QStringLiteral("complete")] = m_complete;
    meta[QStringLiteral("failure")] = m_failure;
    meta[QStringLiteral("undoIndex")] = m_edit->Stack()->index();
    meta[QStringLiteral("copy")] = QFileInfo(copy).fileName();
    meta[QStringLiteral("written")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    meta[QStringLiteral("identity")] = IdentityJson(m_identity);
    QSaveFile file(folder.filePath(stem + QStringLiteral(".json")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(meta).toJson()) < 0 ||
        !file.commit()) {
        QFile::remove(copy);
        return false;
    }
    if (!m_recoveryCopy.isEmpty()) QFile::remove(m_recoveryCopy);
    m_recoveryMeta = file.fileName();
    m_recoveryCopy = copy;
    m_recoveryDue = false;
    return true;
}

void DocumentSession::RemoveOwnRecovery() {
    if (m_recoveryMeta.isEmpty()) return;
    QFile::remove(m_recoveryMeta);
    QFile::remove(m_recoveryCopy);
    m_recoveryMeta.clear();
    m_recoveryCopy.clear();
}

void DocumentSession::DiscardRecovery() {
    RemoveOwnRecovery();
    m_recoveryDue = false;
}

std::vector<DocumentRecovery> DocumentSession::StaleRecoveries() {
    std::vector<DocumentRecovery> found;
    const QDir folder(RecoveryFolder());
    for (const QFileInfo& info :
         folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time)) {
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonObject meta = QJsonDocument::fromJson(file.readAll()).object();
        const qint64 program = qint64(meta[QStringLiteral("program")].toDouble());
        if (meta.isEmpty() || VSysProcessAlive(program)) continue;
        DocumentRecovery recovery;
        recovery.metaPath = info.absoluteFilePath();
        recovery.copyPath = folder.filePath(meta[QStringLiteral("copy")].toString());
        recovery.source = meta[QStringLiteral("source")].toString();
        recovery.version = meta[QStringLiteral("version")].toInt();
        recovery.complete = meta[QStringLiteral("complete")].toBool(true);
        recovery.failure = meta[QStringLiteral("failure")].toString();
        recovery.undoIndex = meta[QStringLiteral("undoIndex")].toInt();
        recovery.written =
            QDateTime::fromString(meta[QStringLiteral("written")].toString(), Qt::ISODateWithMs);
        recovery.sourceIdentity = IdentityFromJson(meta[QStringLiteral("identity")].toObject());
        if (QFileInfo(recovery.copyPath).isFile()) found.push_back(recovery);
    }
    return found;
}

void DocumentSession::RemoveRecovery(const DocumentRecovery& recovery) {
    QFile::remove(recovery.copyPath);
    QFile::remove(recovery.metaPath);
}

bool DocumentSession::Restore(const DocumentRecovery& recovery) {
    DocumentRead read = ReadNow(recovery.copyPath);
    if (!read.document) return false;
    // The source's identity when the changes were made: a file changed since then asks before
    // it is overwritten.
    SetDocument(std::move(read.document), recovery.source, recovery.version, recovery.complete,
                recovery.failure, recovery.sourceIdentity);
    m_edit->Stack()->resetClean();
    m_recoveryDue = true;
    WriteRecovery(); // the changes are this program's now
    RemoveRecovery(recovery);
    return true;
}
