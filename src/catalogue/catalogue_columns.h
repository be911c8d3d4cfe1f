#pragma once
// The catalogue's column table: what each column holds, how wide it starts and how it sorts.
// Column 0 is the row's caption (the satellite name); column c >= 1 is sub-item c - 1.
#include <QString>

enum class SortKind {
    Text,           // byte-wise comparison
    TextIgnoreCase, // a..z folded to upper case, then byte-wise
    Numeric,        // read as numbers; a text that is not a number is equal to every row
};

namespace catalogue {

constexpr int kColumnCount = 9;

struct ColumnSpec {
    const char *caption;
    int width;
    SortKind kind;
};

inline constexpr ColumnSpec kColumns[kColumnCount] = {
    {"Name", 250, SortKind::TextIgnoreCase},
    {"E\\W", 30, SortKind::TextIgnoreCase},
    {"Pos", 30, SortKind::Numeric},
    {" ", 30, SortKind::Numeric},      // tenths of a degree
    {" ", 0, SortKind::Numeric},       // fifth column, hidden
    {" ", 0, SortKind::Numeric},       // sixth column, hidden
    {"Transponders", 250, SortKind::Text},
    {"Transponders", 0, SortKind::Text}, // second listing site, hidden
    {"", 50, SortKind::Text},
};

// The sort kind of a column; columns a loaded file added beyond the table sort as text.
inline SortKind ListView1GetFormat(int column)
{
    return column >= 0 && column < kColumnCount ? kColumns[column].kind : SortKind::Text;
}

constexpr int kPosColumn = 2;
constexpr int kHemisphereColumn = 1;

} // namespace catalogue
