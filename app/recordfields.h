// The fields of the region records as the views show them: names, values and titles, and the
// text of a load failure. Numbers stay ints and doubles so that tables sort them as numbers.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>

struct GuildBuilding;
struct RegionWarning;
class QColor;
class Region;
class TransportBox;
class VWString;

struct RecordField {
    QString name;
    QVariant value;
    bool editable = false; // the record panel edits it in place
};
using RecordFields = QVector<RecordField>;

QString ToQString(const VWString& text);

// A region record: name, type, number of points and the extent of its points on each axis; the
// name and the type are editable.
QString RegionRecordTitle(const Region& region);
RecordFields RegionRecordFields(const Region& region);

// What several records show together: each field with the value every record has, or
// "多个值" where they differ or some lack the field; the first record's fields, in its order.
RecordFields CommonFields(const QVector<RecordFields>& records);

// Every field of a transport box, `index` first, each point as its x, y and z; all but `index`
// editable.
QStringList TransportBoxColumns();
RecordFields TransportBoxFields(const TransportBox& box);

// Every field of a guild building, each point as its x, y and z; all editable.
QStringList GuildBuildingColumns();
RecordFields GuildBuildingFields(const GuildBuilding& building);

// The text of an edited cell as a field's value: an integer as written (blanks around it
// allowed), a coordinate as a finite 32-bit float. False, with `*value` unchanged, otherwise.
bool ReadIntegerField(const QString& text, int32_t* value);
bool ReadCoordinateField(const QString& text, float* value);

// The values of the document Load could not read as numbers (a word, a number missing from
// its line) that still hold them: one edited since counts no more.
int UnparsedValueCount(const Region& document);

// A cell whose value the file gave as no number (`warning`, one of RegionWarningsHolding's)
// is tinted with this colour, and its tooltip says what the file held and what was read
// (`shown`).
QColor UnparsedValueColour();
QString UnparsedValueTip(const RegionWarning& warning, double shown);

// Why the document's load stopped and on which line, in the program's words.
QString LoadFailureText(const Region& document);
// Why the document's last Save in `version` failed, in the program's words.
QString SaveFailureText(const Region& document, int version);
