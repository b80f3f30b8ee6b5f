#include "map/mappalette.h"

const MapPalette& MapPalette::Standard() {
    static const MapPalette palette{
        QColor(0xfa, 0xfa, 0xf7), // background
        QColor(0xe2, 0xe2, 0xdc), // grid line
        QColor(0xb8, 0xb8, 0xb0), // grid axis
        QColor(0x80, 0x80, 0x78), // grid label
        {QColor(0x1f, 0x77, 0xb4), QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
         QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2),
         QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf),
         QColor(0xff, 0x7f, 0x0e)},
        40,                                   // layer fill alpha
        130,                                  // selection fill alpha
        90,                                   // legend fill alpha
        QColor(0x8a, 0x4b, 0x08),             // building
        QColor(Qt::white),                    // building edge
        QColor(0x8a, 0x4b, 0x08).darker(130), // building label
        QColor(0x6a, 0x3d, 0x9a),             // transport
        QColor(Qt::white),                    // transport edge
        QColor(0x6a, 0x3d, 0x9a).darker(140), // transport label
        QColor(0x40, 0x40, 0x3c),             // region label
        QColor(0x20, 0x20, 0x20),             // selection halo
        QColor(0x10, 0x10, 0x10),             // selection name
        QColor(Qt::white),                    // handle
        QColor(0x20, 0x20, 0x20),             // handle edge
        QColor(0xff, 0x8c, 0x00),             // chosen handle
        QColor(0x00, 0x9e, 0x8c),             // shared handle
        QColor(0xe0, 0x60, 0x00),             // drawing
        QColor(255, 244, 230, 235),           // hint box
        QColor(0x60, 0x30, 0x00),             // hint text
        QColor(0xe0, 0x60, 0x00),             // snap
        QColor(0xc0, 0x10, 0x60),             // marker
        QColor(Qt::white),                    // marker edge
        QColor(0x40, 0x00, 0x20),             // marker label
        QColor(0x20, 0x50, 0xa0),             // band
        QColor(0x20, 0x50, 0xa0, 30),         // band fill
        QColor(0xc8, 0xc8, 0xc0),             // legend edge
        QColor(255, 255, 255, 220),           // legend box
        QColor(0x30, 0x30, 0x30),             // legend text
        QColor(0x30, 0x30, 0x30, 220),        // message box
        QColor(Qt::white),                    // message text
    };
    return palette;
}

int MapPalette::TypeSlot(int type) {
    if (type == 0 || type == 1) return type;
    return 2 + int(unsigned(type) % unsigned(TYPE_COLOURS - 2));
}

QColor MapPalette::Fill(const QColor& colour, int alpha) {
    QColor fill = colour;
    fill.setAlpha(alpha);
    return fill;
}
