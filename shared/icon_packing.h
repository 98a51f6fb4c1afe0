// TG_UTILS: the packed icon (.ICN) and the conversion to and from the
// unpacked icon, plus the bit packing every printer dialect builds on.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "shared/job_records.h"

namespace tg {

// 7 bands of 50 rows; band b holds columns 8(b-1)+1 .. 8(b-1)+8, the leftmost
// pixel in bit 0. Band 7 holds columns 49 and 50 in bits 0 and 1.
struct PACKED_ICON_TYPE {
    static constexpr std::size_t SIZE = 350;
    static constexpr int BANDS = 7;
    std::array<Byte, SIZE> bytes{};

    static constexpr std::size_t offset(int band, int Y) { return std::size_t((band - 1) * ICON_SIZE + (Y - 1)); }
    Byte operator()(int band, int Y) const { return bytes[offset(band, Y)]; }

    static PACKED_ICON_TYPE decode(std::string_view record);
    std::string encode() const;
};

void PACK_ICON(const ICON_TYPE& ICON, PACKED_ICON_TYPE& PACKED_ICON);
void UNPACK_ICON(const PACKED_ICON_TYPE& PACKED_ICON, ICON_TYPE& ICON);

enum class BitOrder { FirstPixelHigh, FirstPixelLow };

// Packs up to eight pixels into one byte: count pixels from (X, Y) on, each
// step moving by (dX, dY). The first pixel takes bit 7 (FirstPixelHigh) or
// bit 0 (FirstPixelLow); unused bits stay 0.
Byte pack_pixels(const ICON_TYPE& icon, int X, int Y, int dX, int dY, int count, BitOrder order);

// A string of n spaces, n from 0 to 255.
std::string_view spaces(std::size_t n);

// A packed icon file: its first 350 bytes; a shorter file fails (DosError 100).
PACKED_ICON_TYPE read_packed_icon_file(const std::string& path, ErrorSite site);
// Writes the 350 bytes whole or not at all (DosError on failure).
void write_packed_icon_file(const std::string& path, const PACKED_ICON_TYPE& icon, ErrorSite site);

}  // namespace tg
