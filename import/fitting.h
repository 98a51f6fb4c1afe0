// Fitting an 88 x 52 library graphic into a 50 x 50 icon.
#pragma once

#include "import/graphic_library.h"
#include "shared/icon_packing.h"

namespace tg {

// How a method walks each graphic row: from which byte, how many bits of
// that first byte, and after which bit numbers the icon column moves on.
// Where the column stays, the next bit overwrites the pixel just written.
struct FitMethod {
    char letter;
    int start_byte;
    int first_bits;
    Byte advance_after;  // bit b set: advance after bit b
};

// L, C, R or S (upper case); nullptr for any other letter.
const FitMethod* fit_method(char letter);

// Icon row Y shows graphic row Y (rows 0 and 51 never show); each row is
// reduced from 88 pixels to 50 by the method; the icon is then packed.
PACKED_ICON_TYPE GRAPH2ICON(const GRAPHIC_TYPE& graphic, const FitMethod& method);

}  // namespace tg
