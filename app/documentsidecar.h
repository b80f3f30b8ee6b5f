// The small JSON file beside a region file that keeps how the editor shows it: today the
// reference picture under the map. For NAME.clt it is NAME.zonewright.json in the same folder;
// for a file inside a package (PACKAGE.pck:FOLDER\NAME.clt), PACKAGE.NAME.zonewright.json
// beside the package. Nothing of it goes into the region file. It is written whole through
// QSaveFile, keeping the members it does not know; a file there that is not JSON, or not ours,
// is reported and never written over. User-interface thread only.
//
//   {"format": "zonewright-view", "version": 1,
//    "referenceImage": {"file": "overview.png", "left": -1000, "top": -1000,
//                       "right": 1000, "bottom": 1000, "opacity": 0.5}}
//
// "file" is relative to the JSON's folder when the picture lies under it; left and top are the
// map x and z of the picture's top-left corner, right and bottom of its bottom-right corner.
#pragma once

#include "map/mapreference.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class DocumentSidecar {
public:
    enum class State {
        None,       // no document path, or no file there yet
        Ours,       // read
        Unreadable, // there but it cannot be read, is not JSON, or its values are not valid
        Foreign,    // JSON, but not ours
    };

    // The sidecar's path for a document read from `documentPath` (a file or
    // "PACKAGE.pck:NAME"); empty for a document without a path.
    static QString PathFor(const QString& documentPath);

    // Reads the sidecar of the document at `documentPath`.
    void Open(const QString& documentPath);
    State GetState() const { return m_state; }
    const QString& Path() const { return m_path; }
    // Why the file was not read or written, in the user's words; empty when it was.
    const QString& Problem() const { return m_problem; }
    const std::optional<MapReferencePlacement>& Reference() const { return m_reference; }

    // Writes `reference` (nullopt: none) into the file, the other members kept. False, with
    // Problem() set, without a path, for a file that is unreadable or not ours, or when the
    // file cannot be written.
    bool SetReference(const std::optional<MapReferencePlacement>& reference);

private:
    QString m_path;
    State m_state = State::None;
    QJsonObject m_object;
    std::optional<MapReferencePlacement> m_reference;
    QString m_problem;
};
