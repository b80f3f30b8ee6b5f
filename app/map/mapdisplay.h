// What the map shows, as the user chose it: each region type shown or hidden, the transport
// boxes, the guild buildings, the grid, the labels, and whether the regions are coloured by
// their type or by their height. Remembered in the application's settings ("Map/Display"): a
// value missing there, or of the wrong kind, keeps its default (everything shown, type
// colours). A plain value; Load and Save on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

struct MapDisplay {
    std::vector<int32_t> hiddenTypes; // ascending, each once
    bool transports = true;
    bool buildings = true;
    bool grid = true;
    bool labels = true;
    bool heights = false; // regions coloured by y instead of by type

    bool ShowsType(int32_t type) const;
    void SetTypeShown(int32_t type, bool shown);

    static MapDisplay Load();
    void Save() const;

    bool operator==(const MapDisplay&) const = default;
};
