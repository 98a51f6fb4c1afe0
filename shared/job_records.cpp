/*
 * Converts the shared job records to and from their fixed byte layouts: a short string as a length
 * byte and N characters, TG.CFG as 47 bytes, LABEL.TMP as 256 and ICON.TMP as 2500. Each decode
 * reads from the start of a record at least SIZE long, and each encode returns exactly SIZE bytes.
 */
#include "shared/job_records.h"

#include <cassert>
#include <cstring>

namespace tg {

template <std::size_t N>
void ShortString<N>::assign(std::string_view s) {
    chars.fill(0);
    // Text longer than N is cut: 50 characters into a ShortString<40> keep the first 40, and the
    // zero fill clears anything left from before.
    length = Byte(std::min(s.size(), N));
    std::memcpy(chars.data(), s.data(), length);
}

template <std::size_t N>
void ShortString<N>::decode(const char* at) {
    // The length byte is kept as read, even above N. text() caps it when the text is used, and
    // encode writes it back unchanged.
    length = Byte(at[0]);
    std::memcpy(chars.data(), at + 1, N);
}

template <std::size_t N>
void ShortString<N>::encode(char* at) const {
    at[0] = char(length);
    std::memcpy(at + 1, chars.data(), N);
}

// The member definitions live here, so the two sizes LABEL_TYPE uses are instantiated here.
template struct ShortString<8>;
template struct ShortString<40>;

namespace {
constexpr std::size_t PORT_AT = 42, NUM_LABS_AT = 43, ACROSS_AT = 45, PRINT_ALL_AT = 46;
constexpr std::size_t ICON_AT = 0, FONT_AT = 9, ADDRESS_AT = 10;
}  // namespace

CONFIG_REC CONFIG_REC::decode(std::string_view r) {
    assert(r.size() >= SIZE);
    CONFIG_REC c;
    std::memcpy(c.settings.data(), r.data(), c.settings.size());
    c.PORT = r[PORT_AT];
    // Low byte first: bytes 0x2C and 0x01 give 300.
    c.NUM_LABS = std::int16_t(std::uint16_t(Byte(r[NUM_LABS_AT]) | Byte(r[NUM_LABS_AT + 1]) << 8));
    c.LABELS_ACROSS = Byte(r[ACROSS_AT]);
    c.PRINT_ALL = Byte(r[PRINT_ALL_AT]);
    return c;
}

std::string CONFIG_REC::encode() const {
    std::string r(SIZE, '\0');
    std::memcpy(r.data(), settings.data(), settings.size());
    r[PORT_AT] = PORT;
    // A negative count keeps its two's-complement bits: -1 is written as FF FF.
    const auto n = std::uint16_t(NUM_LABS);
    r[NUM_LABS_AT] = char(n & 0xFF);
    r[NUM_LABS_AT + 1] = char(n >> 8);
    r[ACROSS_AT] = char(LABELS_ACROSS);
    r[PRINT_ALL_AT] = char(PRINT_ALL);
    return r;
}

LABEL_TYPE LABEL_TYPE::decode(std::string_view r) {
    assert(r.size() >= SIZE);
    LABEL_TYPE l;
    l.ICON.decode(r.data() + ICON_AT);
    l.FONT = Byte(r[FONT_AT]);
    // Line n starts at 10 + 41n, so the sixth line fills bytes 215 to 255, the end of the record.
    for (int n = 0; n < LINES; ++n) l.ADDRESS[n].decode(r.data() + ADDRESS_AT + n * ShortString<LINE_WIDTH>::SIZE);
    return l;
}

std::string LABEL_TYPE::encode() const {
    std::string r(SIZE, '\0');
    ICON.encode(r.data() + ICON_AT);
    r[FONT_AT] = char(FONT);
    for (int n = 0; n < LINES; ++n) ADDRESS[n].encode(r.data() + ADDRESS_AT + n * ShortString<LINE_WIDTH>::SIZE);
    return r;
}

ICON_TYPE ICON_TYPE::decode(std::string_view r) {
    assert(r.size() >= SIZE);
    ICON_TYPE icon;
    std::memcpy(icon.bytes.data(), r.data(), SIZE);
    return icon;
}

std::string ICON_TYPE::encode() const { return std::string(reinterpret_cast<const char*>(bytes.data()), SIZE); }

}  // namespace tg
