// TG_VARS: the records, typed constants and job variables that the label
// program and the companion programs share.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tg {

using Byte = std::uint8_t;

// Typed constants, in the order the label program declares them.
inline constexpr std::array<Byte, 8> BIT = {1, 2, 4, 8, 16, 32, 64, 128};
// Indexed by the characters '1' to '6'.
inline constexpr std::array<std::string_view, 6> GMODES = {"CGA", "MCGA", "EGA", "VGA", "AT&T", "HERC"};
// Indexed by the characters '0' and '1', like CONFIG_REC::PORT.
inline constexpr std::array<std::string_view, 2> PORTS = {"LPT1", "LPT2"};

inline constexpr int ICON_SIZE = 50;
inline constexpr std::string_view CNF_FILENAME = "TG.CFG";
inline constexpr std::string_view LABEL_FILENAME = "LABEL.TMP";
inline constexpr std::string_view ICON_FILENAME = "ICON.TMP";

// A short string of N: a length byte and N character bytes. A length byte
// larger than N (a damaged file) is read as N, so no text runs into the
// next field.
template <std::size_t N>
struct ShortString {
    Byte length = 0;
    std::array<char, N> chars{};

    static constexpr std::size_t SIZE = N + 1;
    std::string_view text() const { return {chars.data(), std::min<std::size_t>(length, N)}; }
    bool empty() const { return length == 0; }
    void assign(std::string_view s);
    void decode(const char* at);
    void encode(char* at) const;
};

// TG.CFG, 47 bytes.
struct CONFIG_REC {
    static constexpr std::size_t SIZE = 47;
    std::array<char, 42> settings{};  // the label program's own settings, never read here
    char PORT = 0;
    std::int16_t NUM_LABS = 0;
    Byte LABELS_ACROSS = 0;
    Byte PRINT_ALL = 0;  // a boolean byte; the driver frame checks it

    static CONFIG_REC decode(std::string_view record);
    std::string encode() const;
};
using CNF_TYPE = CONFIG_REC;

// LABEL.TMP, 256 bytes. ADDRESS[0] is the top line (line 1).
struct LABEL_TYPE {
    static constexpr std::size_t SIZE = 256;
    static constexpr int LINES = 6;
    static constexpr std::size_t LINE_WIDTH = 40;
    ShortString<8> ICON;
    Byte FONT = 0;
    std::array<ShortString<LINE_WIDTH>, LINES> ADDRESS;

    static LABEL_TYPE decode(std::string_view record);
    std::string encode() const;
};

// ICON.TMP and the in-memory icon: 50 columns of 50 bytes, column X from the
// top down. Pixel (X, Y) with X, Y from 1.
struct ICON_TYPE {
    static constexpr std::size_t SIZE = ICON_SIZE * ICON_SIZE;
    std::array<Byte, SIZE> bytes{};

    static constexpr std::size_t offset(int X, int Y) { return std::size_t((X - 1) * ICON_SIZE + (Y - 1)); }
    Byte& operator()(int X, int Y) { return bytes[offset(X, Y)]; }
    Byte operator()(int X, int Y) const { return bytes[offset(X, Y)]; }
    bool is_set(int X, int Y) const { return bytes[offset(X, Y)] != 0; }

    static ICON_TYPE decode(std::string_view record);
    std::string encode() const;
};

// The job a driver's frame loads and hands to its renderer.
struct Job {
    CONFIG_REC CNF;
    std::int16_t NUM_LABELS = 0;
    bool PRINT_ALL = false;
    LABEL_TYPE THELABEL;
    ICON_TYPE ICON;

    bool has_icon() const { return !THELABEL.ICON.empty(); }
};

}  // namespace tg
