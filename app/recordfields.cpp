/*
 * Turns regions, transport boxes and guild buildings into ordered lists of named values for the
 * views, and parses the text of an edited value back into a number. It also words load and save
 * failures and unreadable values for the user. The column functions and the field functions for
 * boxes and buildings form pairs that must list the same names in the same order, since the table
 * page places values by position and looks fields up by column name.
 */
#include "recordfields.h"

#include "region/region.h"
#include "region/regionindex.h"
#include "region/regionsource.h"

#include "include/vtextconv.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Gives the headings for one point, such as vectorA.x, vectorA.y and vectorA.z. The overload below
// must build identical names.
void AddPoint(QStringList& columns, const char* name) {
    for (const char* axis : {"x", "y", "z"})
        columns << QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(axis));
}

// Appends the three coordinates as editable fields. They are stored as doubles, which is how the
// table page tells a coordinate from an integer when a cell is edited.
void AddPoint(RecordFields& fields, const char* name, const Vector3& v) {
    const float values[] = {v.x, v.y, v.z};
    const char* axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        fields.push_back({QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(axes[i])),
                          double(values[i]), true});
}

QString Range(float low, float high) {
    return QStringLiteral("%1 … %2").arg(double(low)).arg(double(high));
}

// Gives the general sentence for an error code; the callers add the line or version in front and
// the details behind. None gives an empty string, and a code without a case of its own falls to
// the general text at the end.
QString ErrorReason(RegionError error) {
    switch (error) {
    case RegionError::None:
        return QString();
    case RegionError::CannotOpen:
        return QStringLiteral("文件无法打开或读取。");
    case RegionError::Empty:
        return QStringLiteral("文件是空的。");
    case RegionError::NotUtf16:
        return QStringLiteral("文件不是 UTF-16 文本（缺少字节顺序标记 FF FE）。");
    case RegionError::NoVersion:
        return QStringLiteral("文件里没有版本号（“version”及其后的数字）。");
    case RegionError::VersionOutOfRange:
        return QStringLiteral("文件版本不受支持（只支持 1 到 8）。");
    case RegionError::UnknownRecordKey:
        return QStringLiteral("记录没有以 [region]、[trans] 或 [GuildBuilding] 开头。");
    case RegionError::TruncatedRecord:
        return QStringLiteral("文件在区域的点读完之前就结束了。");
    case RegionError::TokenTooLong:
        return QStringLiteral("应当是记录键的地方有一个过长的词。");
    case RegionError::VersionCannotHold:
        return QStringLiteral("这个版本存不下文档中的某些数据（它缺少的字段不是默认值）。");
    case RegionError::NameNotWritable:
        return QStringLiteral("有一个区域名称无法写入文件。");
    case RegionError::InconsistentDocument:
        return QStringLiteral("文档的记录不一致。");
    case RegionError::CannotWrite:
        return QStringLiteral("文件无法写入或无法移到目标位置。");
    default:
        return QStringLiteral("读入失败。");
    }
}

} // namespace

// Accepts a whole decimal number that fits in an int: " 12 " gives 12, while "12.5", an empty text
// and 3000000000 are refused.
bool ReadIntegerField(const QString& text, int32_t* value) {
    bool ok = false;
    const int read = text.trimmed().toInt(&ok);
    if (ok) *value = read;
    return ok;
}

bool ReadCoordinateField(const QString& text, float* value) {
    bool ok = false;
    const float read = text.trimmed().toFloat(&ok);
    // A conversion can succeed and still give a value that is not finite, as "nan" does, so both
    // conditions are tested before `*value` is written.
    if (!ok || !std::isfinite(read)) return false;
    *value = read;
    return true;
}

QString ToQString(const VWString& text) {
    // The length is passed along, so the conversion does not depend on finding a terminator.
    return QString::fromUtf16(static_cast<const char16_t*>(text), text.GetLength());
}

QString RegionRecordTitle(const Region& region) {
    return ToQString(region.name);
}

// The list grows with what the points allow: name, type and count come first, the ranges need a
// finite point, and area and perimeter need at least three points. Callers must therefore not
// expect a fixed number of fields.
RecordFields RegionRecordFields(const Region& region) {
    RecordFields fields{
        {QStringLiteral("名称"), ToQString(region.name), true},
        {QStringLiteral("类型"), region.type, true},
        {QStringLiteral("点数"), int(region.points.size())},
    };
    // Points with a coordinate that is not finite have no place on the map: left out.
    Vector3 low, high;
    if (!FinitePointRange(region.points, &low, &high)) return fields;
    fields.push_back({QStringLiteral("x 范围"), Range(low.x, high.x)});
    fields.push_back({QStringLiteral("y 范围"), Range(low.y, high.y)});
    fields.push_back({QStringLiteral("z 范围"), Range(low.z, high.z)});
    if (region.points.size() < 3) return fields;
    // Seen from above, as the map draws the outline: closed, on x and z.
    double perimeter = 0;
    for (uint32_t i = 0; i < region.points.size(); ++i) {
        const Vector3& a = region.points[i];
        // The remainder joins the last point to the first: with four points, i = 3 gives (3 + 1) %
        // 4 = 0. A square with sides of 10 thus gets a perimeter of 40, not 30.
        const Vector3& b = region.points[(i + 1) % region.points.size()];
        // Widening to double before subtracting keeps the difference from being rounded to float.
        perimeter += std::hypot(double(b.x) - a.x, double(b.z) - a.z);
    }
    fields.push_back({QStringLiteral("面积"), QString::number(RegionOutlineArea(region), 'f', 2)});
    fields.push_back({QStringLiteral("周长"), QString::number(perimeter, 'f', 2)});
    return fields;
}

// Starts from a copy of the first record's fields and looks each one up by name and value in the
// other records. Types 1, 1 and 2 become the placeholder, while 1, 1 and 1 stay 1. A field that
// the first record lacks does not appear, and a single record comes back unchanged.
RecordFields CommonFields(const QVector<RecordFields>& records) {
    if (records.isEmpty()) return {};
    RecordFields common = records.first();
    for (RecordField& field : common) {
        for (qsizetype r = 1; r < records.size(); ++r) {
            const auto same =
                std::find_if(records[r].begin(), records[r].end(), [&](const RecordField& other) {
                    return other.name == field.name && other.value == field.value;
                });
            if (same == records[r].end()) {
                field.value = QStringLiteral("多个值");
                // Stopping here matters, because `field.value` is now the placeholder and no
                // longer the value to compare with.
                break;
            }
        }
    }
    return common;
}

// Six plain values and three points make 15 columns. A field added here must be added at the same
// position in TransportBoxFields.
QStringList TransportBoxColumns() {
    QStringList columns{QStringLiteral("index"),  QStringLiteral("valueA"),
                        QStringLiteral("valueB"), QStringLiteral("valueC"),
                        QStringLiteral("valueD"), QStringLiteral("valueE")};
    AddPoint(columns, "vectorA");
    AddPoint(columns, "vectorB");
    AddPoint(columns, "vectorC");
    return columns;
}

// `index` leaves out the editable flag, so it keeps the default false; the other fields set it.
RecordFields TransportBoxFields(const TransportBox& box) {
    RecordFields fields{
        {QStringLiteral("index"), box.index},         {QStringLiteral("valueA"), box.valueA, true},
        {QStringLiteral("valueB"), box.valueB, true}, {QStringLiteral("valueC"), box.valueC, true},
        {QStringLiteral("valueD"), box.valueD, true}, {QStringLiteral("valueE"), box.valueE, true},
    };
    AddPoint(fields, "vectorA", box.vectorA);
    AddPoint(fields, "vectorB", box.vectorB);
    AddPoint(fields, "vectorC", box.vectorC);
    return fields;
}

// Three plain values and three points make 12 columns, in the order GuildBuildingFields uses.
QStringList GuildBuildingColumns() {
    QStringList columns{QStringLiteral("valueA"), QStringLiteral("valueB"),
                        QStringLiteral("valueC")};
    AddPoint(columns, "vectorA");
    AddPoint(columns, "vectorB");
    AddPoint(columns, "vectorC");
    return columns;
}

RecordFields GuildBuildingFields(const GuildBuilding& building) {
    RecordFields fields{
        {QStringLiteral("valueA"), building.valueA, true},
        {QStringLiteral("valueB"), building.valueB, true},
        {QStringLiteral("valueC"), building.valueC, true},
    };
    AddPoint(fields, "vectorA", building.vectorA);
    AddPoint(fields, "vectorB", building.vectorB);
    AddPoint(fields, "vectorC", building.vectorC);
    return fields;
}

// Describes the error the document holds at the time of the call, so ask before another operation
// replaces it. An unsupported version gets a sentence of its own that names the number; other
// errors get the version as a prefix to the general reason.
QString SaveFailureText(const Region& document, int version) {
    QString text =
        document.GetLastError() == RegionError::VersionOutOfRange
            ? QStringLiteral("版本 %1 无法写入（只支持 1 到 8）。").arg(version)
            : QStringLiteral("版本 %1：").arg(version) + ErrorReason(document.GetLastError());
    const QString detail = ToQString(VToWString(document.GetLastErrorText()));
    if (!detail.isEmpty()) text += QStringLiteral("（%1）").arg(detail);
    return text;
}

int UnparsedValueCount(const Region& document) {
    const std::vector<RegionWarning> holding = RegionWarningsHolding(document);
    // "nan" and "inf" were read, as what they say: they are the checks' to report.
    return int(std::count_if(holding.begin(), holding.end(),
                             [](const RegionWarning& w) { return !w.nonFinite; }));
}

QColor UnparsedValueColour() {
    return QColor(255, 214, 170);
}

// A missing number has no text of its own to quote, so only its line is named; otherwise line,
// column and the text found are given along with the value read.
QString UnparsedValueTip(const RegionWarning& warning, double shown) {
    return warning.missing
               ? QStringLiteral("第 %1 行缺少这个数，读作它前面的数。").arg(warning.line)
               : QStringLiteral("第 %1 行第 %2 列的“%3”不是数，读作 %4。")
                     .arg(warning.line)
                     .arg(warning.column)
                     .arg(QString::fromUtf16(warning.token))
                     .arg(shown);
}

// The line prefix appears only for a positive line number, so a failure tied to no line starts
// directly with the reason.
QString LoadFailureText(const Region& document) {
    QString text;
    if (document.GetLastErrorLine() > 0)
        text = QStringLiteral("第 %1 行：").arg(document.GetLastErrorLine());
    text += ErrorReason(document.GetLastError());
    // The reader's own words may quote the file, so they keep the details the summary lacks.
    const QString detail = ToQString(VToWString(document.GetLastErrorText()));
    if (!detail.isEmpty()) text += QStringLiteral("（%1）").arg(detail);
    return text;
}
