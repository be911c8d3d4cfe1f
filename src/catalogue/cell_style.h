#pragma once
// How one catalogue cell is drawn, before the selection colours: a pure rule over the column and
// its text, so the engine states it and the window's delegate only turns it into fonts and brushes.
#include <QString>
#include <QtGlobal>

namespace catalogue {

struct CellStyle {
    bool nameFont = false;       // "Tahoma", bold; otherwise the list's font
    bool hasText = false;        // false: the window text colour
    quint32 text = 0;            // 0xRRGGBB
    bool hasBackground = false;  // false: the list's background
    quint32 background = 0;      // 0xRRGGBB
};

constexpr quint32 kTeal = 0x008080;
constexpr quint32 kNavy = 0x000080;
constexpr quint32 kSkyBlue = 0xA6CAF0;
constexpr quint32 kWhite = 0xFFFFFF;
constexpr quint32 kRed = 0xFF0000;

// The drawing rule of one cell (the list calls it for every cell it draws).
CellStyle ListView1DrawItemProp(int column, const QString &text);

} // namespace catalogue
