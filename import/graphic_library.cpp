#include "import/graphic_library.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace tg {

namespace {

constexpr ErrorSite AT_CONVERT{0x0000, 0x0213};
constexpr ErrorSite AT_PS{0x0000, 0x0288};
constexpr ErrorSite AT_PM{0x0000, 0x0301};
constexpr ErrorSite AT_NP{0x0000, 0x037A};

// PS and PM libraries are records back to back, with no header.
struct RecordLibrary {
    std::string_view extension;
    std::size_t record_size;
    std::size_t picture_at;  // where the graphic starts inside the record
    ErrorSite site;
};
constexpr RecordLibrary PS_LIBRARY{".DAT", 572, 0, AT_PS};
constexpr RecordLibrary PM_LIBRARY{".SHP", 577, 4, AT_PM};

constexpr std::size_t NP_HEADER = 10;

[[noreturn]] void not_in_library(const std::string& path, long n, ErrorSite site) {
    throw DosError(READ_PAST_END, site, path, "graphic " + std::to_string(n) + " is not in the library");
}

GRAPHIC_TYPE read_from_records(const RecordLibrary& kind, const std::string& GRAPHLIB, const std::string& ICON_NUM) {
    const ReadOnlyFile file(GRAPHLIB + std::string(kind.extension), kind.site);
    const long n = convert_ICON_NUM(ICON_NUM);
    if (n < 1) not_in_library(file.path(), n, kind.site);
    std::string record(kind.record_size, '\0');
    if (file.read_at(std::uint64_t(n - 1) * kind.record_size, record.data(), record.size()) < record.size()) {
        not_in_library(file.path(), n, kind.site);
    }
    GRAPHIC_TYPE graphic;
    std::memcpy(graphic.bytes.data(), record.data() + kind.picture_at, GRAPHIC_TYPE::SIZE);
    return graphic;
}

int digit_value(char c, int base) {
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                                  : 99;
    return v < base ? v : -1;
}

}  // namespace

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
        if (value > 0xFFFFFFFFu) return 0;  // too many digits for 32 bits
    }
    // Decimal numbers are 32-bit signed; hexadecimal ones fill all 32 bits.
    if (base == 10 && value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return 0;
    std::int64_t number = base == 16 ? std::int64_t(std::int32_t(std::uint32_t(value))) : std::int64_t(value);
    if (negative) number = -number;
    if (number < -32768 || number > 32767) {
        throw DosError(RANGE_ERROR, AT_CONVERT, "ICON# " + std::string(typed), "value out of range -32768 to 32767");
    }
    return std::int16_t(number);
}

GRAPHIC_TYPE READ_PS_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) {
    return read_from_records(PS_LIBRARY, GRAPHLIB, ICON_NUM);
}

GRAPHIC_TYPE READ_PM_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) {
    return read_from_records(PM_LIBRARY, GRAPHLIB, ICON_NUM);
}

GRAPHIC_TYPE READ_NP_GRAPHIC(const std::string& GRAPHLIB, const std::string& ICON_NUM) {
    std::unique_ptr<ReadOnlyFile> file;
    try {
        file = std::make_unique<ReadOnlyFile>(GRAPHLIB + ".PNG", AT_NP);
    } catch (const DosError&) {
        file = std::make_unique<ReadOnlyFile>(GRAPHLIB + ".POG", AT_NP);
    }
    const long n = convert_ICON_NUM(ICON_NUM);
    if (n < 1) not_in_library(file->path(), n, AT_NP);
    GRAPHIC_TYPE graphic;
    char* buffer = reinterpret_cast<char*>(graphic.bytes.data());
    file->read_next(buffer, NP_HEADER);
    // Whole records first at one read each; past the end every read is short
    // or empty and keeps what the buffer held.
    for (long i = 0; i < n; ++i) {
        if (file->read_next(buffer, GRAPHIC_TYPE::SIZE) == 0) break;
    }
    return graphic;
}

GraphicReader reader_for_mode(std::string_view MODE) {
    struct ModeWord {
        std::string_view word;
        GraphicReader read;
    };
    static constexpr ModeWord MODES[] = {{"PS", READ_PS_GRAPHIC}, {"ps", READ_PS_GRAPHIC}, {"PM", READ_PM_GRAPHIC},
                                         {"pm", READ_PM_GRAPHIC}, {"NP", READ_NP_GRAPHIC}, {"np", READ_NP_GRAPHIC}};
    for (const auto& m : MODES) {
        if (m.word == MODE) return m.read;
    }
    return nullptr;
}

}  // namespace tg
