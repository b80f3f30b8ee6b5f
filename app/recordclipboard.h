// Records on the clipboard: regions, transport boxes and guild buildings as the JSON text that
// `zwregion dump --json` writes, under our own type (kRecordsMimeType) and as plain text, so
// that another Zonewright, a text editor or `zwregion from-json` takes them; and back, our
// type first, else plain text that is such JSON (a dump or a bare document). The records'
// places on the map are a region's points and a box's or building's vectorA; the other vectors
// of a box or building (a target, a direction, a size) stay where they are when a set moves.
// Widget-free; user-interface thread only.
#pragma once

#include "documentedit.h"

#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class QMimeData;
class Region;

inline constexpr char kRecordsMimeType[] = "application/x-zonewright-records+json";

// The records of `kind` at `indices` (positions in their list, ascending) of `document`, as
// clipboard data: the dump of a file of `version` (0: none) that holds only them, with the
// document's headerValue; a box's index is its position among the boxes copied. Null when
// memory runs out.
QMimeData* RecordsMimeData(const Region& document, int version, RecordKind kind,
                           const std::vector<int>& indices);

// The records `data` (null: an empty clipboard) holds. False, with `*why` in the user's words,
// when it holds neither our type nor text, when the text is not such JSON (the reason says
// where) or when it holds no record.
bool ReadRecordsMimeData(const QMimeData* data, RecordSet* records, QString* why);

// The middle of the bounds of the records' places, map (x, z); nullopt without records.
std::optional<QPointF> RecordSetCentre(const RecordSet& records);
// Moves every place of the records by (dx, dz) map units; y stays.
void MoveRecordSet(RecordSet& records, double dx, double dz);
