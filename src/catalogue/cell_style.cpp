#include "cell_style.h"

#include "catalogue_sort.h"

namespace catalogue {

CellStyle ListView1DrawItemProp(int column, const QString &text)
{
    CellStyle s;
    switch (column) {
    case 0:
        s.nameFont = true;
        s.hasText = true;
        s.text = kTeal;
        break;
    case 4:
    case 8:
        s.hasText = s.hasBackground = true;
        s.text = kNavy;
        s.background = kSkyBlue;
        break;
    case 5: {
        // A negative number warns in white on red. A text that is no number (only the caption rows
        // of the built-in table hold one, a blank) draws like a non-negative one.
        const auto value = readNumber(text);
        s.hasText = s.hasBackground = true;
        const bool negative = value && *value < 0;
        s.text = negative ? kWhite : kNavy;
        s.background = negative ? kRed : kSkyBlue;
        break;
    }
    default:
        break;
    }
    return s;
}

} // namespace catalogue
