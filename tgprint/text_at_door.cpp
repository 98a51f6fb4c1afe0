/*
 * Makes client text fit to keep: clean_text walks the input one UTF-8 character at a time through
 * utf8_length, drops bytes that start no valid character and drops control characters, and stops
 * before the byte limit would be passed; clean_request_texts runs it over each string value of an
 * IPP request whose tag is textual and rewrites only the values it changed; html_escaped
 * separately replaces the four characters HTML gives a meaning to.
 */
#include "tgprint/text_at_door.h"

#include <algorithm>

namespace tg {

namespace {

// The length of the UTF-8 character at the start of `text`, 0 when it is not one.
std::size_t utf8_length(std::string_view text) {
    // Read as unsigned so that comparisons with 0x80 and above hold where char is signed; the
    // caller passes non-empty text, since byte(0) is read unchecked.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    // The lead byte's high bits give the length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
    // continuation byte or 0xF8 and above gives 0. For 0xC3, 0xC3 & 0xE0 is 0xC0, so 2.
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // Refused too: a character cut off by the end of the text, leads 0xC0 and 0xC1 (overlong
    // two-byte forms) and leads above 0xF4 (beyond U+10FFFF).
    if (length == 0 || length > text.size() || (length == 2 && lead < 0xC2) || (length == 4 && lead > 0xF4)) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms and surrogates.
    if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
    // 0xF0 below 0x90 is an overlong four-byte form; 0xF4 from 0x90 lies above U+10FFFF.
    if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
    return length;
}

bool is_control(std::string_view character) {
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    // The C0 codes (tab, line feed, escape and the rest below 0x20) and DEL.
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F are encoded C2 80 to C2 9F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;  // C1
}

bool is_text_tag(ipp_tag_t tag) {
    switch (tag) {
        case IPP_TAG_TEXT:
        case IPP_TAG_NAME:
        case IPP_TAG_TEXTLANG:
        case IPP_TAG_NAMELANG:
        case IPP_TAG_KEYWORD:
        case IPP_TAG_URI:
        case IPP_TAG_URISCHEME:
        case IPP_TAG_CHARSET:
        case IPP_TAG_LANGUAGE:
        case IPP_TAG_MIMETYPE: return true;
        default: return false;
    }
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t max_bytes) {
    std::string clean;
    clean.reserve(std::min(text.size(), max_bytes));
    while (!text.empty()) {
        std::size_t length = utf8_length(text);
        // An invalid byte is dropped alone, so a valid character right after it is still found.
        if (length == 0) {
            text.remove_prefix(1);
            continue;
        }
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        // Controls are dropped before the limit is checked, so they never use up room.
        if (is_control(character)) continue;
        // Stops rather than skips, so the result is a prefix of the cleaned text ending on a whole
        // character: with max_bytes 5, "abcdé" gives "abcd", as é's two bytes would make 6.
        if (clean.size() + length > max_bytes) break;
        clean += character;
    }
    return clean;
}

std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

void clean_request_texts(ipp_t* request) {
    for (ipp_attribute_t* attribute = ippFirstAttribute(request); attribute; attribute = ippNextAttribute(request)) {
        const ipp_tag_t tag = ippGetValueTag(attribute);
        if (!is_text_tag(tag)) continue;
        for (int i = 0, count = ippGetCount(attribute); i < count; ++i) {
            const char* value = ippGetString(attribute, i, nullptr);
            if (!value) continue;
            // URIs may keep 1023 bytes, every other text value 255.
            const std::string clean = clean_text(value, tag == IPP_TAG_URI ? 1023 : 255);
            // Written back only when cleaning changed it, so untouched values are left as the
            // client sent them.
            if (clean != value) ippSetString(request, &attribute, i, clean.c_str());
        }
    }
}

}  // namespace tg
