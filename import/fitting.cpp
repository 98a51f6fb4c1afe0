/*
 * Reduces each 88-pixel row of a library graphic to the 50 columns of an icon by one of four
 * table-driven methods, then packs the icon; fit_method finds the method by its letter and
 * GRAPH2ICON walks every row with it.
 */
#include "import/fitting.h"

namespace tg {

namespace {

constexpr Byte EVERY_BIT = 0xFF;
// Squeeze: five columns a byte, from bits 7, 5, 4, 2 and 1; bits 6, 3 and 0
// are overwritten by their right-hand neighbours.
constexpr Byte SQUEEZE_BITS = 0x80 | 0x20 | 0x10 | 0x04 | 0x02;

constexpr FitMethod METHODS[] = {
    {'L', 0, 8, EVERY_BIT},     // source pixels 0 to 49
    {'C', 2, 6, EVERY_BIT},     // 18 to 67
    {'R', 4, 2, EVERY_BIT},     // 38 to 87
    {'S', 0, 5, SQUEEZE_BITS},  // 3, 5, 6, 8, ... 82
};

}  // namespace

const FitMethod* fit_method(char letter) {
    for (const auto& m : METHODS) {
        if (m.letter == letter) return &m;
    }
    return nullptr;
}

PACKED_ICON_TYPE GRAPH2ICON(const GRAPHIC_TYPE& graphic, const FitMethod& method) {
    ICON_TYPE icon;
    for (int Y = 1; Y <= ICON_SIZE; ++Y) {
        int X = 1;
        for (int i = method.start_byte; i < method.start_byte + GRAPHIC_TYPE::ROW_BYTES; ++i) {
            // The first byte gives only its low first_bits bits: C starts at byte 2 with 6 bits,
            // bits 5 to 0, which are pixels 18 to 23.
            const int bits = i == method.start_byte ? method.first_bits : 8;
            for (int b = bits - 1; b >= 0; --b) {
                // Columns past 50 and bytes past the row's eleventh are not written, but X still
                // steps, so S's fifty-odd columns and C's and R's overrun simply stop.
                if (X <= ICON_SIZE && i < GRAPHIC_TYPE::ROW_BYTES) icon(X, Y) = (graphic.byte(Y, i) & BIT[b]) == BIT[b];
                if (method.advance_after & BIT[b]) ++X;
            }
        }
    }
    PACKED_ICON_TYPE packed;
    PACK_ICON(icon, packed);
    return packed;
}

}  // namespace tg
