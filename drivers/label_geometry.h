// Where the parts of a label go, for every dialect: the icon's 50 rows as
// stripes of print-head pins or as raster rows, and the text lines beside them.
#pragma once

#include "shared/job_records.h"

namespace tg::geometry {

inline constexpr int TEXT_LINES = LABEL_TYPE::LINES;

// Dot-matrix dialects print the icon in stripes of 8 rows, one print line
// each: six full stripes (rows 1 to 48) carry the text lines, a seventh
// carries rows 49 and 50.
inline constexpr int STRIPE_ROWS = 8;
inline constexpr int STRIPES = (ICON_SIZE + STRIPE_ROWS - 1) / STRIPE_ROWS;
constexpr int stripe_top(int n) { return STRIPE_ROWS * (n - 1) + 1; }
constexpr int stripe_rows(int n) { return n < STRIPES ? STRIPE_ROWS : ICON_SIZE - STRIPE_ROWS * (STRIPES - 1); }
constexpr bool stripe_carries_text(int n) { return n <= TEXT_LINES; }

// ESC/P sends each icon column three times (240 dots per inch across).
inline constexpr int ESCP_COLUMN_REPEAT = 3;

// PCL prints one raster row per icon row, 7 bytes wide; text line n goes
// out after raster row 8n - 2 (rows 6, 14, ..., 46).
inline constexpr int RASTER_ROW_BYTES = (ICON_SIZE + 7) / 8;
constexpr bool raster_row_carries_text(int Y) { return Y % STRIPE_ROWS == 6; }
constexpr int text_line_after_row(int Y) { return Y / STRIPE_ROWS + 1; }
// Two across: the bytes between the two images of a raster row, and the
// blanks before the second column of text.
inline constexpr int TWO_ACROSS_GAP_BYTES = 32;
inline constexpr int SECOND_TEXT_COLUMN = 42;

}  // namespace tg::geometry
