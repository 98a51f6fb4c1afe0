// Graphics libraries of The Print Shop (PS, .DAT), PrintMaster (PM, .SHP)
// and the NP kind (.PNG, else .POG), and the graphics in them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "shared/job_records.h"

namespace tg {

// One library graphic: 52 rows of 88 pixels, 11 bytes a row, the leftmost
// pixel of each byte in bit 7.
struct GRAPHIC_TYPE {
    static constexpr std::size_t SIZE = 572;
    static constexpr int WIDTH = 88;
    static constexpr int HEIGHT = 52;
    static constexpr int ROW_BYTES = 11;
    std::array<Byte, SIZE> bytes{};

    Byte byte(int row, int i) const { return bytes[std::size_t(row * ROW_BYTES + i)]; }
    bool pixel(int row, int p) const { return (byte(row, p / 8) & BIT[7 - p % 8]) != 0; }
};

// What tells the library kinds apart.
struct LibraryKind {
    std::string_view name;               // PS, PM, NP
    std::string_view extension;          // added to GRAPHLIB
    std::string_view fallback_extension; // tried when the first cannot be opened
    std::size_t header_size;             // bytes before the first record
    std::size_t record_size;
    std::size_t picture_at;              // where the graphic starts inside a record
    bool reads_past_end;                 // NP: a number past the end is no failure
};

// The kind for a MODE word: exactly PS, ps, PM, pm, NP or np; else nullptr.
const LibraryKind* library_kind_for(std::string_view MODE);

// A library file opened for reading only.
class GraphicLibrary {
public:
    // Opens GRAPHLIB with the kind's extension (for NP, .PNG and else .POG).
    // Throws DosError 2, 3 or 5.
    GraphicLibrary(const LibraryKind& kind, const std::string& GRAPHLIB);

    const LibraryKind& kind() const { return kind_; }
    const std::string& path() const { return file_.path(); }
    bool used_fallback() const { return used_fallback_; }
    long whole_graphics() const;
    std::uint64_t trailing_bytes() const;  // of a partial record at the end

    // Graphic n, counted from 1. Throws DosError 100 for n below 1, and for
    // PS and PM for n past the last whole record. NP libraries are read
    // forward from the start, record after record into one buffer, and a
    // read at the end leaves the rest of the buffer as it was: a number past
    // the end gives the last graphic, or the partial record over the last
    // whole one.
    GRAPHIC_TYPE graphic(long n) const;

private:
    const LibraryKind& kind_;
    bool used_fallback_ = false;  // set while file_ is opened, so declared first
    ReadOnlyFile file_;
    std::uint64_t size_ = 0;
};

// `ICON#` as typed: an optional sign, then decimal digits or "$" and
// hexadecimal digits. Anything else, or digits too many for 32 bits, is 0.
// A number outside -32768 to 32767 throws DosError 201.
std::int16_t convert_ICON_NUM(std::string_view text);

// Each reader opens GRAPHLIB with its kind's extension for reading only,
// converts ICON_NUM, reads graphic ICON_NUM (counted from 1) and closes the
// file. They throw DosError: 2, 3 or 5 for the open, 201 for the number,
// 100 for a graphic that is not in the library.
GRAPHIC_TYPE READ_PS_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM);
GRAPHIC_TYPE READ_PM_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM);
// NP reads forward from the start: a read at the end of the file leaves the
// rest of the buffer as it was, so a number past the end gives the last
// graphic (or a mix of the last whole one and a partial record).
GRAPHIC_TYPE READ_NP_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM);

using GraphicReader = GRAPHIC_TYPE (*)(const std::string& GRAPHLIB, const std::string& ICON_NUM);

// The reader for a MODE word: exactly PS, ps, PM, pm, NP or np; else nullptr.
GraphicReader reader_for_mode(std::string_view MODE);

}  // namespace tg
