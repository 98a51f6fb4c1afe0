/*
 * Converts between the 50-by-50 icon, stored column by column with one byte per pixel, and the
 * 350-byte packed icon, stored band by band with one byte per row of a band. PACK_ICON builds each
 * packed byte with pack_pixels along one row. UNPACK_ICON reverses it in one pass and writes each
 * pixel as 0 or 1, so any non-zero pixel comes back as 1.
 */
#include "shared/icon_packing.h"

#include <cassert>
#include <cstring>

#include "platform/files.h"

namespace tg {

namespace {
// Bands 1 to 6 take eight columns each, 48 in all; band 7 takes the last two, columns 49 and 50.
constexpr int bits_in_band(int band) { return band < PACKED_ICON_TYPE::BANDS ? 8 : 2; }
}  // namespace

PACKED_ICON_TYPE PACKED_ICON_TYPE::decode(std::string_view r) {
    assert(r.size() >= SIZE);
    PACKED_ICON_TYPE p;
    std::memcpy(p.bytes.data(), r.data(), SIZE);
    return p;
}

std::string PACKED_ICON_TYPE::encode() const { return std::string(reinterpret_cast<const char*>(bytes.data()), SIZE); }

Byte pack_pixels(const ICON_TYPE& icon, int X, int Y, int dX, int dY, int count, BitOrder order) {
    Byte b = 0;
    for (int k = 0; k < count; ++k, X += dX, Y += dY) {
        if (icon.is_set(X, Y)) b = Byte(b | BIT[order == BitOrder::FirstPixelHigh ? 7 - k : k]);
    }
    return b;
}

void PACK_ICON(const ICON_TYPE& ICON, PACKED_ICON_TYPE& PACKED_ICON) {
    for (int Y = 1; Y <= ICON_SIZE; ++Y) {
        for (int band = 1; band <= PACKED_ICON_TYPE::BANDS; ++band) {
            // Band 3, row 5 lands at offset 104 and holds columns 17 to 24.
            PACKED_ICON.bytes[PACKED_ICON_TYPE::offset(band, Y)] =
                pack_pixels(ICON, 8 * (band - 1) + 1, Y, 1, 0, bits_in_band(band), BitOrder::FirstPixelLow);
        }
    }
}

// One pass over the packed bytes in file order. The unpacked offset walks
// along the row (+50 a pixel), back to the strip's first column of the next
// row after each byte, and on to the next strip after each band.
void UNPACK_ICON(const PACKED_ICON_TYPE& PACKED_ICON, ICON_TYPE& ICON) {
    std::size_t at = 0;
    std::size_t p = 0;
    for (int band = 1; band <= PACKED_ICON_TYPE::BANDS; ++band) {
        const int bits = bits_in_band(band);
        for (int row = 0; row < ICON_SIZE; ++row, ++p) {
            const Byte packed = PACKED_ICON.bytes[p];
            for (int k = 0; k < bits; ++k, at += ICON_SIZE) ICON.bytes[at] = (packed & BIT[k]) ? 1 : 0;
            // With 8 bits, a byte that starts at 0 leaves at at 400; taking off 399 gives 1, which
            // is the same strip's first column one row down.
            at -= std::size_t(bits * ICON_SIZE - 1);
        }
        // After band 1, at is 50; adding 350 gives 400, column 9 row 1, where band 2 starts.
        at += std::size_t(8 * ICON_SIZE - ICON_SIZE);
    }
}

std::string_view spaces(std::size_t n) {
    // Static, so the returned view stays valid for the whole run.
    static const std::string blanks(255, ' ');
    assert(n <= blanks.size());
    return std::string_view(blanks).substr(0, n);
}

PACKED_ICON_TYPE read_packed_icon_file(const std::string& path, ErrorSite site) {
    return PACKED_ICON_TYPE::decode(read_record(path, PACKED_ICON_TYPE::SIZE, site));
}

void write_packed_icon_file(const std::string& path, const PACKED_ICON_TYPE& icon, ErrorSite site) {
    write_file_whole(path, icon.encode(), site);
}

}  // namespace tg
