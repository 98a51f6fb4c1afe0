#include "tgprint/document_format.h"

#include <cstring>
#include <fstream>
#include <string_view>

#include "drivers/dialect.h"
#include "lists/list_text.h"

namespace tg {

namespace {

// Text as lists are: no control characters but tab and line ends, and not
// cut inside a UTF-8 character except at the very end of the header.
bool looks_like_text(std::string_view s) {
    if (s.empty()) return false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A) return false;
        if (c == 0x7F) return false;
    }
    return true;
}

}  // namespace

const char* document_format_of(const unsigned char* header, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(header), size);
    if (s.empty()) return nullptr;
    // A driver's stream begins with a command: ESC, or its dialect's opening
    // (the counted-graphics driver's begins with condensed on, SI).
    if (s[0] == '\x1b' || dialect_of_opening(s)) return "application/vnd.cups-raw";
    if (s.starts_with("\x89PNG")) return "image/png";
    if (s.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (s.starts_with("GIF87a") || s.starts_with("GIF89a")) return "image/gif";
    // Sized views: the NUL is part of the mark, not its end.
    if (s.starts_with(std::string_view("II*\0", 4)) || s.starts_with(std::string_view("MM\0*", 4))) return "image/tiff";
    if (s.starts_with("BM")) return "image/bmp";
    if (s.starts_with("RIFF") && s.size() >= 12 && s.substr(8, 4) == "WEBP") return "image/webp";
    if (s.find("<svg") != std::string_view::npos && s.find_first_not_of(" \t\r\n") != std::string_view::npos &&
        s[s.find_first_not_of(" \t\r\n")] == '<') {
        return "image/svg+xml";
    }
    if (s.starts_with("/* XPM */")) return "image/x-xpixmap";
    if (s.size() > 2 && s[0] == 'P' && std::strchr(" \t\r\n", s[2])) {
        switch (s[1]) {
            case '1':
            case '4': return "image/x-portable-bitmap";
            case '2':
            case '5': return "image/x-portable-graymap";
            case '3':
            case '6': return "image/x-portable-pixmap";
            default: break;
        }
    }
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return "text/csv";  // UTF-16, as spreadsheets save lists
    std::string_view text = s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
    if (is_vcard(text)) return "text/vcard";
    if (!looks_like_text(text)) return nullptr;
    // A list whose first line parts fields; else records parted by blank lines.
    const std::string_view first_line = text.substr(0, text.find_first_of("\r\n"));
    return first_line.find_first_of(",;\t") != std::string_view::npos ? "text/csv" : "text/plain";
}

const char* document_format_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[8192];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return in.gcount() > 0 ? document_format_of(header, std::size_t(in.gcount())) : nullptr;
}

}  // namespace tg
