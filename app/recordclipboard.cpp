/*
 * Copying builds a temporary Region from copies of the chosen records and dumps it to JSON once;
 * the same bytes serve both clipboard formats. Reading goes the other way: the text is parsed into
 * a temporary Region, whose records are copied out as values into a RecordSet. The centre and move
 * functions then work on such a set, without touching a document.
 */
#include "recordclipboard.h"

#include "map/mapextent.h"

#include "region/region.h"
#include "region/regionjson.h"

#include <QMimeData>

#include <string>

namespace {

// Appends copies of the chosen records to `clip`; false when memory runs out.
bool CopyRecords(const Region& document, RecordKind kind, const std::vector<int>& indices,
                 Region& clip) {
    // The indices are used unchecked, so each must be a valid position in the list of `kind`; -1
    // would become 4294967295.
    for (int index : indices) {
        const uint32_t at = uint32_t(index);
        const void* from =
            kind == RecordKind::Region      ? static_cast<const void*>(document.allRegions[at])
            : kind == RecordKind::Transport ? static_cast<const void*>(document.transportBoxes[at])
                                            : document.guildBuildings[at];
        void* copy = DocumentEdit::CopyRecord(kind, from);
        bool added = false;
        switch (kind) {
        case RecordKind::Region:
            added = copy && clip.AddRegion(static_cast<Region*>(copy));
            break;
        case RecordKind::Transport: // AddTransportBox gives it its place among the copies
            added = copy && clip.AddTransportBox(static_cast<TransportBox*>(copy));
            break;
        case RecordKind::GuildBuilding:
            added = copy && clip.AddGuildBuilding(static_cast<GuildBuilding*>(copy));
            break;
        }
        // An added copy belongs to `clip`, but one that was refused still belongs to this function
        // and must be freed here.
        if (!added) {
            DocumentEdit::FreeRecord(kind, copy);
            return false;
        }
    }
    return true;
}

// The sum is formed in double and then rounded to float, so a small step can vanish at large
// coordinates: 16777216 + 1 gives 16777216 again.
void MovePoint(Vector3& p, double dx, double dz) {
    p.x = float(p.x + dx);
    p.z = float(p.z + dz);
}

} // namespace

QMimeData* RecordsMimeData(const Region& document, int version, RecordKind kind,
                           const std::vector<int>& indices) {
    Region clip;
    clip.headerValue = document.headerValue;
    std::string text;
    if (!CopyRecords(document, kind, indices, clip) || !DumpDocumentText(clip, version, text))
        return nullptr;
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    auto* data = new QMimeData;
    data->setData(QLatin1String(kRecordsMimeType), bytes);
    data->setText(QString::fromUtf8(bytes));
    return data;
}

bool ReadRecordsMimeData(const QMimeData* data, RecordSet* records, QString* why) {
    QByteArray bytes;
    // Our own type wins whenever it is present. If its content then fails to parse, the plain text
    // is not tried.
    if (data && data->hasFormat(QLatin1String(kRecordsMimeType)))
        bytes = data->data(QLatin1String(kRecordsMimeType));
    else if (data && data->hasText())
        bytes = data->text().toUtf8();
    else {
        *why = QStringLiteral("剪贴板中没有可以粘贴的记录。");
        return false;
    }
    Region clip;
    std::string error;
    if (!DocumentFromJsonText(bytes.toStdString(), clip, error)) {
        *why = QStringLiteral("剪贴板中的文本不是区域记录（zwregion dump --json 的形式）：%1")
                   .arg(QString::fromStdString(error));
        return false;
    }
    // The lists of `clip` hold pointers to records that end with it, so values are collected.
    // `*records` is assigned last and keeps its old content on failure.
    RecordSet read;
    for (const Region* region : clip.allRegions)
        read.regions.push_back(RegionSnapshot::Of(*region));
    for (const TransportBox* box : clip.transportBoxes)
        read.boxes.push_back(*box);
    for (const GuildBuilding* building : clip.guildBuildings)
        read.buildings.push_back(*building);
    if (read.Empty()) {
        *why = QStringLiteral("剪贴板中的 JSON 没有记录。");
        return false;
    }
    *records = std::move(read);
    return true;
}

// This is the middle of the bounding box, not the mean of the points: x values 0, 0 and 10 give 5.
std::optional<QPointF> RecordSetCentre(const RecordSet& records) {
    MapExtent bounds;
    for (const RegionSnapshot& region : records.regions)
        for (const Vector3& p : region.points)
            bounds.Add(p.x, p.z);
    for (const TransportBox& box : records.boxes)
        bounds.Add(box.vectorA.x, box.vectorA.z);
    for (const GuildBuilding& building : records.buildings)
        bounds.Add(building.vectorA.x, building.vectorA.z);
    if (bounds.Empty()) return std::nullopt;
    return QPointF((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
}

void MoveRecordSet(RecordSet& records, double dx, double dz) {
    for (RegionSnapshot& region : records.regions)
        for (Vector3& p : region.points)
            MovePoint(p, dx, dz);
    for (TransportBox& box : records.boxes)
        MovePoint(box.vectorA, dx, dz);
    for (GuildBuilding& building : records.buildings)
        MovePoint(building.vectorA, dx, dz);
}
