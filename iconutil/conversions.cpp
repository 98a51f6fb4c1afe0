/*
 * Each pixform conversion pairs a reader, which turns an input file into an unpacked ICON_TYPE,
 * with a writer, which turns that icon into the output file's bytes; convert() joins the two.
 * Packed icons go through UNPACK_ICON and PACK_ICON, unpacked ones through the record's decode and
 * encode, and the text and ASCII forms through icon_text. conversion_for maps an option letter to
 * one of the six.
 */
#include "iconutil/conversions.h"

#include <iostream>

#include "iconutil/icon_text.h"
#include "platform/files.h"
#include "shared/icon_packing.h"

namespace tg {

namespace {

// AT_READ goes with every read here and AT_WRITE with the single write.
constexpr ErrorSite AT_READ{0x0000, 0x0042};
constexpr ErrorSite AT_WRITE{0x0000, 0x0087};

// Every conversion goes through the unpacked icon: a reader gives one, a
// writer takes one.
using Reader = ICON_TYPE (*)(const std::string& path);
using Writer = std::string (*)(const ICON_TYPE& icon);

ICON_TYPE read_packed(const std::string& path) {
    ICON_TYPE icon;
    UNPACK_ICON(read_packed_icon_file(path, AT_READ), icon);
    return icon;
}
ICON_TYPE read_unpacked(const std::string& path) { return ICON_TYPE::decode(read_record(path, ICON_TYPE::SIZE, AT_READ)); }
// Text icons end their lines in CR (CR LF); a file with LF alone reads as
// one line, as always, but the user is told why the icon came out blank.
std::string read_text_lines(const std::string& path, std::size_t max_lines) {
    ReadOnlyFile file(path, AT_READ);
    IconText kept = read_icon_text(file, max_lines);
    if (kept.lf_without_cr) {
        // The icon is still converted; the warning only explains the blank result.
        std::cerr << "pixform: warning: " << path
                  << ": lines end in LF alone, so the file reads as one line; convert it with unix2dos, or use tgicon\n";
    }
    return std::move(kept.text);
}
ICON_TYPE read_text(const std::string& path) { return text_to_icon(read_text_lines(path, ICON_SIZE)); }
// An ASCII icon holds two pixel rows per line, so it needs only 25 lines for 50 rows.
ICON_TYPE read_ascii(const std::string& path) { return ascii_to_icon(read_text_lines(path, ICON_SIZE / 2)); }

std::string packed(const ICON_TYPE& icon) {
    PACKED_ICON_TYPE p;
    PACK_ICON(icon, p);
    return p.encode();
}
std::string unpacked(const ICON_TYPE& icon) { return icon.encode(); }

void convert(const std::string& in, const std::string& out, Reader read, Writer write) {
    // The input is read and converted in full before write_file_whole runs, so a failing read
    // throws before the output file is touched.
    const ICON_TYPE icon = read(in);
    write_file_whole(out, write(icon), AT_WRITE);
}

}  // namespace

void PACKED2UNPACKED(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_packed, unpacked); }
void UNPACKED2PACKED(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_unpacked, packed); }
void ICON2TXT(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_packed, icon_to_text); }
void TXT2ICON(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_text, packed); }
void ICON2ASC(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_packed, icon_to_ascii); }
void ASC2ICON(const std::string& INNAME, const std::string& OUTNAME) { convert(INNAME, OUTNAME, read_ascii, packed); }

ConversionFn conversion_for(char CH) {
    switch (CH) {
        case 'T': return ICON2TXT;
        case 'I': return TXT2ICON;
        case 'A': return ICON2ASC;
        case 'B': return ASC2ICON;
        case 'U': return PACKED2UNPACKED;
        case 'P': return UNPACKED2PACKED;
        // Any other letter, lower case included, yields nullptr.
        default: return nullptr;
    }
}

}  // namespace tg
