// The map's colours, in one place: the ground and its grid, the region types, the buildings,
// the transport boxes, the regions' labels, the selection and its handles, the drawing in
// progress, the marked points, the legend and the messages. Standard() is the one palette the map
// draws with; a palette is plain values, read on the user-interface thread.
#pragma once

#include <QColor>

struct MapPalette {
    static constexpr int TYPE_COLOURS = 10;

    QColor background, gridLine, gridAxis, gridLabel;
    QColor types[TYPE_COLOURS]; // type 0, type 1, then the colours the other types share
    int layerFillAlpha, selectionFillAlpha, legendFillAlpha;
    QColor building, buildingEdge, buildingLabel;
    QColor transport, transportEdge, transportLabel;
    QColor regionLabel;
    QColor selectionHalo, selectionName, handle, handleEdge, chosenHandle;
    QColor sharedHandle; // a vertex another region shares: a square handle
    QColor drawing, hintBox, hintText, snap;
    QColor marker, markerEdge, markerLabel;
    QColor band, bandFill;
    QColor legendEdge, legendBox, legendText;
    QColor messageBox, messageText;

    static const MapPalette& Standard();
    // The colour slot of a region type: types 0 and 1 have their own, others share the rest.
    static int TypeSlot(int type);
    const QColor& TypeColour(int type) const { return types[TypeSlot(type)]; }
    // `colour` with the given alpha, for fills under an outline of that colour.
    static QColor Fill(const QColor& colour, int alpha);
};
