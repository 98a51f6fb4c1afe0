/*
 * Opens a graphics library by its kind's extension, splits the file after a fixed header into
 * fixed-size records and copies one record's picture out as a 572-byte graphic. The three
 * LibraryKind constants hold all that differs between PS, PM and NP. Each READ_*_GRAPHIC opens a
 * GraphicLibrary as a local, turns the typed ICON# into a record number with convert_ICON_NUM and
 * reads that graphic; reader_for_mode picks the reader for a MODE word through library_kind_for.
 */
#include "import/graphic_library.h"

#include <cctype>
#include <cstring>

#include "platform/files.h"

namespace tg {

namespace {

constexpr ErrorSite AT_CONVERT{0x0000, 0x0213};
constexpr ErrorSite AT_OPEN{0x0000, 0x0288};
constexpr ErrorSite AT_READ{0x0000, 0x0301};

constexpr LibraryKind PS{"PS", ".DAT", "", 0, 572, 0, false};
// PM's picture starts 4 bytes into each 577-byte record; a PS record is the picture alone.
constexpr LibraryKind PM{"PM", ".SHP", "", 0, 577, 4, false};
constexpr LibraryKind NP{"NP", ".PNG", ".POG", 10, 572, 0, true};

// With no fallback extension an open error goes straight to the caller; otherwise any DosError
// from the first name makes it try the second, and only that one's error escapes.
ReadOnlyFile open_library(const LibraryKind& kind, const std::string& GRAPHLIB, bool& used_fallback) {
    used_fallback = false;
    if (kind.fallback_extension.empty()) return ReadOnlyFile(GRAPHLIB + std::string(kind.extension), AT_OPEN);
    try {
        return ReadOnlyFile(GRAPHLIB + std::string(kind.extension), AT_OPEN);
    } catch (const DosError&) {
        used_fallback = true;
        return ReadOnlyFile(GRAPHLIB + std::string(kind.fallback_extension), AT_OPEN);
    }
}

// 99 is at least every base used, so any character that is no digit of the base gives -1, and so
// does 'a' in base 10, as 10 is not below 10.
int digit_value(char c, int base) {
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                                  : 99;
    return v < base ? v : -1;
}

}  // namespace

// "-$8000" is -32768 and passes; "$FFFF" is 65535 and throws 201; "12x" and "" give 0, which
// graphic() then refuses with DosError 100.
std::int16_t convert_ICON_NUM(std::string_view text) {
    const std::string_view typed = text;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        const int d = digit_value(c, base);
        if (d < 0) return 0;
        value = value * std::uint64_t(base) + std::uint64_t(d);
        // Checked after every digit, so value never nears the uint64 limit.
        if (value > 0xFFFFFFFFu) return 0;  // too many digits for 32 bits
    }
    // Decimal numbers are 32-bit signed; hexadecimal ones fill all 32 bits.
    if (base == 10 && value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return 0;
    // Hex digits are taken as a 32-bit signed word: "$FFFFFFFF" becomes -1, which is in range and
    // is then refused by graphic() as below 1.
    std::int64_t number = base == 16 ? std::int64_t(std::int32_t(std::uint32_t(value))) : std::int64_t(value);
    if (negative) number = -number;
    if (number < -32768 || number > 32767) {
        throw DosError(RANGE_ERROR, AT_CONVERT, "ICON# " + std::string(typed), "value out of range -32768 to 32767");
    }
    return std::int16_t(number);
}

const LibraryKind* library_kind_for(std::string_view MODE) {
    struct ModeWord {
        std::string_view word;
        const LibraryKind& kind;
    };
    // Only these exact spellings match; "Ps" gives nullptr.
    static constexpr ModeWord MODES[] = {{"PS", PS}, {"ps", PS}, {"PM", PM}, {"pm", PM}, {"NP", NP}, {"np", NP}};
    for (const auto& m : MODES) {
        if (m.word == MODE) return &m.kind;
    }
    return nullptr;
}

GraphicLibrary::GraphicLibrary(const LibraryKind& kind, const std::string& GRAPHLIB)
    : kind_(kind), file_(open_library(kind, GRAPHLIB, used_fallback_)), size_(file_.size()) {}

long GraphicLibrary::whole_graphics() const {
    // A file no longer than its header holds no graphic. A 1200-byte PS file holds 2 whole
    // graphics with 56 bytes over.
    return size_ <= kind_.header_size ? 0 : long((size_ - kind_.header_size) / kind_.record_size);
}

std::uint64_t GraphicLibrary::trailing_bytes() const {
    return size_ <= kind_.header_size ? 0 : (size_ - kind_.header_size) % kind_.record_size;
}

GRAPHIC_TYPE GraphicLibrary::graphic(long n) const {
    const long whole = whole_graphics();
    // NP takes any number above the last whole record; n below 1 fails for every kind.
    if (n < 1 || (n > whole && !kind_.reads_past_end)) {
        throw DosError(READ_PAST_END, AT_READ, path(), "graphic " + std::to_string(n) + " is not in the library");
    }
    GRAPHIC_TYPE graphic;
    char* buffer = reinterpret_cast<char*>(graphic.bytes.data());
    // Records count from 1: PM record 3 starts at 0 + 2 * 577 = 1154.
    const auto record_at = [&](long i) { return kind_.header_size + std::uint64_t(i - 1) * kind_.record_size; };
    if (n <= whole) {
        std::string record(kind_.record_size, '\0');
        file_.read_at(record_at(n), record.data(), record.size());
        std::memcpy(buffer, record.data() + kind_.picture_at, GRAPHIC_TYPE::SIZE);
        return graphic;
    }
    // Reading forward past the end: the header went into the buffer first,
    // each whole record over it, then the partial record over the last one.
    file_.read_at(0, buffer, kind_.header_size);
    if (whole > 0) file_.read_at(record_at(whole), buffer, GRAPHIC_TYPE::SIZE);
    file_.read_at(record_at(whole + 1), buffer, std::size_t(trailing_bytes()));
    return graphic;
}

namespace {

GRAPHIC_TYPE read_graphic(const LibraryKind& kind, const std::string& GRAPHLIB, const std::string& ICON_NUM) {
    const GraphicLibrary library(kind, GRAPHLIB);
    return library.graphic(convert_ICON_NUM(ICON_NUM));
}

}  // namespace

GRAPHIC_TYPE READ_PS_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) { return read_graphic(PS, GRAPHLIB, ICON_NUM); }
GRAPHIC_TYPE READ_PM_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) { return read_graphic(PM, GRAPHLIB, ICON_NUM); }
GRAPHIC_TYPE READ_NP_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) { return read_graphic(NP, GRAPHLIB, ICON_NUM); }

GraphicReader reader_for_mode(std::string_view MODE) {
    const LibraryKind* kind = library_kind_for(MODE);
    // Compares addresses, which works because library_kind_for hands back pointers to these same
    // three constants.
    if (kind == &PS) return READ_PS_GRAPHIC;
    if (kind == &PM) return READ_PM_GRAPHIC;
    if (kind == &NP) return READ_NP_GRAPHIC;
    return nullptr;
}

}  // namespace tg
