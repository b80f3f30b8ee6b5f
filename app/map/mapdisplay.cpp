/*
 * Answers and changes which region types are hidden, and moves all display choices to and from
 * QSettings. ShowsType uses a binary search, so hiddenTypes must stay ascending; SetTypeShown
 * keeps it so, and Load passes each stored type through it.
 */
#include "map/mapdisplay.h"

#include <QSettings>
#include <QVariant>

#include <algorithm>

namespace {

const char kGroup[] = "Map/Display";

bool ReadBool(const QSettings& settings, const char* key, bool fallback) {
    const QVariant value = settings.value(QLatin1String(key));
    // Convertibility is tested, not the exact type, because an INI store returns text: "false"
    // still reads as false.
    return value.isValid() && value.canConvert<bool>() ? value.toBool() : fallback;
}

} // namespace

bool MapDisplay::ShowsType(int32_t type) const {
    return hiddenTypes.empty() || !std::binary_search(hiddenTypes.begin(), hiddenTypes.end(), type);
}

void MapDisplay::SetTypeShown(int32_t type, bool shown) {
    // Finds the type or the place it belongs: hiding 3 in {2, 5} lands on 5 and inserts before it,
    // giving {2, 3, 5}.
    const auto at = std::lower_bound(hiddenTypes.begin(), hiddenTypes.end(), type);
    const bool hidden = at != hiddenTypes.end() && *at == type;
    if (shown && hidden) hiddenTypes.erase(at);
    if (!shown && !hidden) hiddenTypes.insert(at, type);
}

MapDisplay MapDisplay::Load() {
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    MapDisplay display;
    display.transports = ReadBool(settings, "transports", true);
    display.buildings = ReadBool(settings, "buildings", true);
    display.grid = ReadBool(settings, "grid", true);
    display.labels = ReadBool(settings, "labels", true);
    display.heights = ReadBool(settings, "heights", false);
    for (const QVariant& type : settings.value(QStringLiteral("hiddenTypes")).toList()) {
        bool ok = false;
        const int value = type.toInt(&ok);
        // Unsorted or repeated stored values come out ordered and single; entries that are not
        // numbers are skipped.
        if (ok) display.SetTypeShown(value, false);
    }
    return display;
}

void MapDisplay::Save() const {
    QSettings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QStringLiteral("transports"), transports);
    settings.setValue(QStringLiteral("buildings"), buildings);
    settings.setValue(QStringLiteral("grid"), grid);
    settings.setValue(QStringLiteral("labels"), labels);
    settings.setValue(QStringLiteral("heights"), heights);
    QVariantList types;
    for (int32_t type : hiddenTypes)
        types << QVariant(int(type));
    // Written even when empty, so that types shown again replace the earlier list.
    settings.setValue(QStringLiteral("hiddenTypes"), types);
}
