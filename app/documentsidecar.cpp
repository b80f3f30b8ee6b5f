/*
 * Locates, reads and rewrites the JSON view settings beside a document. Open resets all state,
 * classifies what it finds and keeps the parsed object; SetReference builds on that state and
 * object, so it belongs after Open for the same document. Reading and writing a picture's
 * placement both resolve its name against the folder of the JSON file. SetReference changes the
 * kept object and reference only after the file is committed.
 */
#include "documentsidecar.h"

#include "documentsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString kFormat = QStringLiteral("zonewright-view");
constexpr int kVersion = 1;
constexpr qint64 kMaxBytes = 1 << 20; // a settings file; anything larger is not ours
const QString kSuffix = QStringLiteral(".zonewright.json");

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The placement a "referenceImage" member holds; nullopt when a value is missing or invalid.
std::optional<MapReferencePlacement> PlacementFrom(const QJsonObject& object, const QDir& folder) {
    const QJsonValue file = object[QStringLiteral("file")];
    MapReferencePlacement placement;
    if (!file.isString() || file.toString().isEmpty()) return std::nullopt;
    // An absolute name is kept and a relative one is joined to the folder: with folder /maps,
    // "../pics/a.png" becomes /pics/a.png.
    placement.path = QDir::cleanPath(folder.absoluteFilePath(file.toString()));
    double values[5];
    // The order fixes the indices used below: 0 and 1 are the top-left corner, 2 and 3 the
    // bottom-right, 4 the opacity.
    const char* keys[] = {"left", "top", "right", "bottom", "opacity"};
    for (int i = 0; i < 5; ++i) {
        const QJsonValue value = object[QLatin1String(keys[i])];
        // A number written as text, such as "5", is refused rather than read as 0.
        if (!value.isDouble()) return std::nullopt;
        values[i] = value.toDouble();
    }
    placement.topLeft = QPointF(values[0], values[1]);
    placement.bottomRight = QPointF(values[2], values[3]);
    placement.opacity = values[4];
    if (!placement.Valid()) return std::nullopt;
    return placement;
}

QJsonObject PlacementJson(const MapReferencePlacement& placement, const QDir& folder) {
    // A picture under the JSON's folder is named relative to it, so the folder can move.
    const QString relative = folder.relativeFilePath(placement.path);
    // From /maps, /maps/pics/a.png becomes pics/a.png and is stored so; /pics/a.png becomes
    // ../pics/a.png and keeps its full path. The second test covers Windows, where a picture on
    // another drive has no relative path.
    const bool under = !relative.startsWith(QStringLiteral("..")) && QDir::isRelativePath(relative);
    QJsonObject object;
    object[QStringLiteral("file")] = under ? relative : placement.path;
    object[QStringLiteral("left")] = placement.topLeft.x();
    object[QStringLiteral("top")] = placement.topLeft.y();
    object[QStringLiteral("right")] = placement.bottomRight.x();
    object[QStringLiteral("bottom")] = placement.bottomRight.y();
    object[QStringLiteral("opacity")] = placement.opacity;
    return object;
}

} // namespace

// completeBaseName drops only the last suffix, so /p/a.b.clt gives /p/a.b.zonewright.json, and
// entry maps\town.clt of /p/world.pck gives /p/world.town.zonewright.json.
QString DocumentSidecar::PathFor(const QString& documentPath) {
    if (documentPath.isEmpty()) return QString();
    QString package, entry;
    if (SplitPackageEntry(documentPath, &package, &entry)) {
        // Entries name their folders with either separator.
        const QString name = entry.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
        const QFileInfo info(package);
        return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') +
                                   QFileInfo(name).completeBaseName() + kSuffix);
    }
    const QFileInfo info(documentPath);
    return info.dir().filePath(info.completeBaseName() + kSuffix);
}

void DocumentSidecar::Open(const QString& documentPath) {
    m_path = PathFor(documentPath);
    m_state = State::None;
    m_object = QJsonObject();
    m_reference.reset();
    m_problem.clear();
    // A missing file leaves State::None with an empty object, which SetReference accepts and turns
    // into a new file.
    if (m_path.isEmpty() || !QFileInfo::exists(m_path)) return;
    QFile file(m_path);
    const auto unreadable = [this](const QString& why) {
        m_state = State::Unreadable;
        m_problem =
            QStringLiteral("无法读入视图设置 %1：%2。它保持不变。").arg(Native(m_path), why);
    };
    if (!QFileInfo(m_path).isFile() || !file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString().isEmpty() ? QStringLiteral("不是文件")
                                                       : file.errorString());
    // Exactly 1,048,576 bytes still pass, so the read below takes in the whole file.
    if (file.size() > kMaxBytes) return unreadable(QStringLiteral("文件太大"));
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(file.read(kMaxBytes), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return unreadable(QStringLiteral("不是 JSON 对象"));
    const QJsonObject object = json.object();
    // A missing or non-text format reads as an empty string and so counts as foreign. This is
    // tested before the version, which has a meaning only in our own format.
    if (object[QStringLiteral("format")].toString() != kFormat) {
        m_state = State::Foreign;
        m_problem = QStringLiteral("%1 不是 Zonewright 的视图设置，它保持不变，参考图不会保存。")
                        .arg(Native(m_path));
        return;
    }
    // A missing version reads as 0 and passes, as does 1; 2 is refused, and SetReference then
    // leaves that file alone.
    if (object[QStringLiteral("version")].toInt() > kVersion)
        return unreadable(QStringLiteral("由更新的版本写入"));
    const QJsonValue reference = object[QStringLiteral("referenceImage")];
    // An explicit null means the same as no member: no picture, and a valid file.
    if (!reference.isUndefined() && !reference.isNull()) {
        m_reference = reference.isObject()
                          ? PlacementFrom(reference.toObject(), QFileInfo(m_path).dir())
                          : std::nullopt;
        // One bad value makes the whole file unreadable, so SetReference cannot replace it.
        if (!m_reference) return unreadable(QStringLiteral("参考图的值无效"));
    }
    m_state = State::Ours;
    m_object = object;
}

bool DocumentSidecar::SetReference(const std::optional<MapReferencePlacement>& reference) {
    if (m_path.isEmpty()) {
        m_problem = QStringLiteral("新文档还没有文件，参考图在保存之后才能记住。");
        return false;
    }
    // m_problem still holds the reason Open gave.
    if (m_state == State::Unreadable || m_state == State::Foreign) return false; // said so
    // Editing a copy of what was read carries unknown members over and leaves m_object as it was
    // if writing fails.
    QJsonObject object = m_object;
    object[QStringLiteral("format")] = kFormat;
    object[QStringLiteral("version")] = kVersion;
    if (reference)
        object[QStringLiteral("referenceImage")] =
            PlacementJson(*reference, QFileInfo(m_path).dir());
    else
        object.remove(QStringLiteral("referenceImage"));
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure at
    // any of the three steps leaves the earlier file intact.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0 ||
        !file.commit()) {
        m_problem =
            QStringLiteral("无法写入视图设置 %1：%2").arg(Native(m_path), file.errorString());
        return false;
    }
    m_state = State::Ours;
    m_object = object;
    m_reference = reference;
    m_problem.clear();
    return true;
}
