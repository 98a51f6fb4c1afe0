#include "tgprint/label_document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "drivers/merge_stream.h"
#include "lists/address_list.h"
#include "lists/list_text.h"
#include "lists/postal_format.h"
#include "pictures/icon_picture.h"
#include "pictures/picture.h"
#include "platform/biosprt.h"
#include "shared/cp437.h"
#include "tgprint/label_jobs.h"
#include "tgprint/option_words.h"

namespace tg {

// ---- settings

LabelSettings::LabelSettings(pappl_job_t* job) : job_(job), printer_(papplPrinterGetDriverAttributes(papplJobGetPrinter(job))) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    scaling = options->print_scaling;
    std::copy(&options->dither[0][0], &options->dither[0][0] + sizeof dither, &dither[0][0]);
    papplJobDeletePrintOptions(options);
}

LabelSettings::LabelSettings(pappl_printer_t* printer, ipp_t* chosen) : chosen_(chosen), printer_(papplPrinterGetDriverAttributes(printer)) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    scaling = data.scaling_default;
    std::copy(&data.gdither[0][0], &data.gdither[0][0] + sizeof dither, &dither[0][0]);
}

LabelSettings::~LabelSettings() { ippDelete(printer_); }

ipp_attribute_t* LabelSettings::own(const char* name) const {
    if (job_) return papplJobGetAttribute(job_, name);
    return chosen_ ? ippFindAttribute(chosen_, name, IPP_TAG_ZERO) : nullptr;
}

// The printer's setting is its NAME-default attribute, as the printer's
// page and Set-Printer-Attributes store it (PAPPL 1.3 itself looks for it
// among the job's attributes, where it never is).
std::vector<std::string> LabelSettings::values(const char* name) const {
    ipp_attribute_t* attr = own(name);
    if (!attr) attr = ippFindAttribute(printer_, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
    std::vector<std::string> texts;
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
        switch (ippGetValueTag(attr)) {
            case IPP_TAG_INTEGER:
            case IPP_TAG_ENUM: texts.push_back(std::to_string(ippGetInteger(attr, i))); break;
            default: {
                const char* text = ippGetString(attr, i, nullptr);
                texts.emplace_back(text ? text : "");
            }
        }
    }
    return texts;
}

std::string LabelSettings::value(const char* name, const char* otherwise) const {
    std::string joined;
    for (const auto& v : values(name)) joined += (joined.empty() ? "" : ",") + v;
    return joined.empty() ? otherwise : joined;
}

namespace {

// ---- reading settings: a setting that is none of its choices stops the
// document with the reason, never quietly taken for its default.

long number_setting(const LabelSettings& s, const char* name, long low, long high, long otherwise) {
    const std::string text = s.value(name, "");
    if (text.empty()) return otherwise;
    if (const auto value = whole_number(text, low, high)) return *value;
    throw Unprintable(std::string(name) + "=" + text + ": give a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

bool yes_no_setting(const LabelSettings& s, const char* name, bool otherwise) {
    const std::string text = s.value(name, "");
    if (text.empty()) return otherwise;
    if (const auto value = yes_no_word(text)) return *value;
    throw Unprintable(std::string(name) + "=" + text + ": give yes or no");
}

// Whether the list's first row names its columns: yes or no as the setting
// says; auto, its default, as the list's own first row says, since a
// desktop's print queue passes no such option.
bool header_setting(const LabelSettings& s, std::string_view text, const LabelChoice& choice) {
    const std::string said = s.value("tagwell-header", "auto");
    if (said.empty() || said == "auto") return first_row_is_header(text, choice);
    if (const auto value = yes_no_word(said)) return *value;
    throw Unprintable("tagwell-header=" + said + ": give auto, yes or no");
}

// A choice setting's keyword, one of those the settings table offers.
std::string keyword_setting(const LabelSettings& s, const char* name) {
    const std::vector<std::string> choices = setting_choices(name);
    const std::string text = s.value(name, choices.front().c_str());
    if (std::find(choices.begin(), choices.end(), text) != choices.end()) return text;
    std::string all;
    for (const auto& c : choices) all += (all.empty() ? "" : ", ") + c;
    throw Unprintable(std::string(name) + "=" + text + ": give one of " + all);
}

// A text setting's values: each value of a set, or one text parted at `parting`.
std::vector<std::string> text_setting(const LabelSettings& s, const char* name, char parting) {
    std::vector<std::string> values = s.values(name);
    if (values.size() == 1 && values[0].empty()) values.clear();
    if (values.size() == 1 && values[0].find(parting) != std::string::npos) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t at; (at = values[0].find(parting, from)) != std::string::npos; from = at + 1) parts.push_back(values[0].substr(from, at - from));
        parts.push_back(values[0].substr(from));
        values = parts;
    }
    return values;
}

std::string icon_directory;

// An icon file's keyword: its name without extension, if that is a keyword.
std::string keyword_of(const std::filesystem::path& file) {
    const std::string stem = file.stem().string();
    if (stem.empty() || stem.size() > 60) return {};
    for (const char c : stem) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return {};
    }
    return stem == "none" ? std::string() : stem;
}

bool is_picture(const std::string& format) { return format.starts_with("image/"); }

// ---- pictures, at a cost bounded by the label, not by what a sender declares

// Past these, a picture is refused unread: its declared size is work, not a
// picture for a label.
constexpr long MAX_PICTURE_SIDE = 30000;
constexpr long MAX_PICTURE_PIXELS = 300'000'000;
// The decoder reads most formats whole before it shrinks them (all but PNG,
// read here a row at a time, and JPEG and SVG, which it decodes smaller): at
// most this many pixels of those.
constexpr long MAX_WHOLE_PIXELS = 8'000'000;
// An icon needs no more than this of a picture (tgicon's own decoding size).
constexpr int ICON_SOURCE_SIDE = 400;

// The largest size a picture is decoded at: twice the label's dots each
// way, at the finer of the printer's two resolutions, so that whatever the
// printer's dots take of it is there. A picture as wide as the label prints
// along as many labels as its length takes, so its length is not bounded.
struct PictureBox {
    long width, height;
};
PictureBox label_box(const LabelFacts& label, const PictureSize& picture) {
    const double dpi = 2.0 * std::max(label.graphics_x_dpi, label.graphics_y_dpi);
    const long width = std::lround(label.width_inches * dpi), height = std::lround(label.pitch_inches * dpi);
    const bool strip = picture.width <= std::lround(1.02 * label.width_inches * label.graphics_x_dpi);
    return {width, strip ? std::max(height, picture.height) : height};
}

void refuse_absurd(const PictureSize& size) {
    if (size.width <= MAX_PICTURE_SIDE && size.height <= MAX_PICTURE_SIDE && size.width * size.height <= MAX_PICTURE_PIXELS) return;
    throw Unprintable("the picture is " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels; pictures of at most " +
                      std::to_string(MAX_PICTURE_SIDE) + " pixels a side and " + std::to_string(MAX_PICTURE_PIXELS / 1'000'000) +
                      " million pixels are read");
}

// Whether the decoder keeps more than `width` x `height` of this picture in
// memory at once.
bool decoded_whole(const PictureSize& size, long width, long height) {
    const bool smaller = width < size.width || height < size.height;
    return !(smaller && (size.format == "jpeg" || size.format == "svg"));
}

void refuse_whole_beyond_budget(const PictureSize& size) {
    if (size.width * size.height <= MAX_WHOLE_PIXELS) return;
    std::string kind = size.format;
    for (char& c : kind) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (kind == "PNG") kind = "interlaced PNG";
    throw Unprintable("the picture is " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels; a " + kind +
                      " picture is decoded whole, and at most " + std::to_string(MAX_WHOLE_PIXELS / 1'000'000) +
                      " million pixels are (as a JPEG or a PNG without interlacing it is read at the label's size)");
}

// The picture's darkness, decoded at most at `box` with its shape kept; one
// that fits is decoded as it is. None when the bytes are no picture.
std::optional<GreyPicture> bounded_picture(const std::string& bytes, const std::optional<PictureSize>& size, long box_width, long box_height) {
    // Without a size in its header the decoder has made no room for pixels:
    // its own reading says what is wrong.
    if (!size) return grey_picture(bytes, int(MAX_PICTURE_SIDE));
    refuse_absurd(*size);
    const double scale = std::min({1.0, double(box_width) / double(size->width), double(box_height) / double(size->height)});
    const int width = int(std::max(1L, std::lround(double(size->width) * scale)));
    const int height = int(std::max(1L, std::lround(double(size->height) * scale)));
    const bool whole_too_large = size->width * size->height > MAX_WHOLE_PIXELS;
    if (size->format == "png" && (scale < 1 || whole_too_large)) {
        GreyPicture picture;
        if (read_png_shrunk(bytes, width, height, picture)) return picture;
    }
    if (decoded_whole(*size, width, height)) refuse_whole_beyond_budget(*size);
    return grey_picture(bytes, scale < 1 ? std::max(width, height) : int(MAX_PICTURE_SIDE));
}

// The bytes an icon is made from: a picture too large to decode whole is
// first shrunk, as a PNG, to what an icon needs.
std::string icon_source(const std::string& bytes) {
    const std::optional<PictureSize> size = picture_size(bytes);
    if (!size || !decoded_whole(*size, ICON_SOURCE_SIDE, ICON_SOURCE_SIDE) || size->width * size->height <= MAX_WHOLE_PIXELS) return bytes;
    const std::optional<GreyPicture> picture = bounded_picture(bytes, size, ICON_SOURCE_SIDE, ICON_SOURCE_SIDE);
    if (!picture) return bytes;
    Canvas canvas(picture->width, picture->height, WHITE);
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width; ++x) {
            const auto light = std::uint8_t(255 - picture->dark[std::size_t(y) * std::size_t(picture->width) + std::size_t(x)]);
            canvas.set(x, y, {light, light, light});
        }
    return png_bytes(canvas);
}

// Each contact fitted to the label and each with addresses left out, in the
// job's log as tgmerge names them on standard error: once, as the job is
// printed, not again when the jobs page draws it.
void log_fitted_contacts(const LabelSettings& s, const AddressList& list) {
    pappl_job_t* job = s.job();
    if (!job || papplJobGetState(job) != IPP_JSTATE_PROCESSING) return;
    for (const auto& f : list.left_out()) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Addresses left out, %s.", f.c_str());
    if (const long more = list.left_out_count() - long(list.left_out().size()); more > 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "And %ld more contacts with addresses left out.", more);
    }
    for (const auto& f : list.fitted()) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Fitted to the label, %s.", f.c_str());
    if (const long more = list.fitted_count() - long(list.fitted().size()); more > 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "And %ld more contacts fitted to the label.", more);
    }
}

}  // namespace

bool is_label_document(std::string_view format) {
    return std::find(LABEL_DOCUMENT_FORMATS.begin(), LABEL_DOCUMENT_FORMATS.end(), format) != LABEL_DOCUMENT_FORMATS.end();
}

void use_icon_folder(const std::string& folder) { icon_directory = folder; }

IconFiles printer_icons() {
    IconFiles icons;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(icon_directory, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        if (const std::string k = keyword_of(entry.path()); !k.empty()) icons.emplace_back(k, entry.path().string());
    }
    std::sort(icons.begin(), icons.end());
    return icons;
}

// ---- the document

LabelDocument::LabelDocument(const DriverSpec& driver, const LabelSettings& settings, std::string bytes, const std::string& format)
    : driver_(driver), bytes_(std::move(bytes)) {
    try {
        if (is_picture(format)) read_picture(settings);
        else read_list(settings, format);
    } catch (const Unprintable&) {
        throw;
    } catch (const ListError& e) {
        throw Unprintable(e.where_and_what());
    } catch (const UnprintableFields& e) {
        throw Unprintable(e.fields[0] + (e.count > 1 ? " (and " + std::to_string(e.count - 1) + " more such fields)" : ""));
    } catch (const BadPicture& e) {
        throw Unprintable(std::string("the picture cannot be printed: ") + e.what());
    } catch (const std::exception& e) {
        throw Unprintable(e.what());
    }
}

LabelDocument::~LabelDocument() = default;

// Read as tgmerge reads a list: its character set, separator and, for plain
// text, vCard contacts or records parted by blank lines.
void LabelDocument::read_list(const LabelSettings& s, const std::string& format) {
    std::optional<ListFormat> kind;
    if (const std::string f = keyword_setting(s, "tagwell-format"); f != "auto") kind = list_format_named(f);
    std::optional<char> separator;
    if (const std::string sep = keyword_setting(s, "tagwell-separator"); sep != "auto") {
        separator = sep == "comma" ? ',' : ';';
    }
    const auto encoding = text_setting(s, "tagwell-encoding", '\0');
    first_record_ = number_setting(s, "tagwell-first", 1, INT_MAX, 1);
    if (const long count = number_setting(s, "tagwell-count", 0, INT_MAX, 0); count > 0) last_record_ = first_record_ - 1 + count;
    LabelChoice choice;
    choice.fields = text_setting(s, "tagwell-fields", ',');
    choice.lines = text_setting(s, "tagwell-lines", '|');
    if (const auto column = text_setting(s, "tagwell-copies-field", '\0'); !column.empty() && !column[0].empty()) choice.copies_field = column[0];
    if (choice.lines.size() > 6) throw Unprintable("tagwell-lines: six label lines at most, parted by |");
    choice.every_address = yes_no_setting(s, "tagwell-every-address", false);
    // Letters are posted where the server is, as tgmerge's default says.
    choice.home_country = home_country_of_locale();
    choice.translit = yes_no_setting(s, "tagwell-translit", false);
    choice.cut = yes_no_setting(s, "tagwell-cut", false);

    // Text of one byte a character is converted as it is read, without a copy.
    ListText list = read_list_text(bytes_, encoding.empty() ? std::string() : encoding[0]);
    if (!list.converted.empty()) {
        converted_ = std::move(list.converted);
        list.text = converted_;  // the text's view must follow its converted copy
    }
    note_ = list.note;
    if (!kind && format == "text/vcard") kind = ListFormat::VCard;
    else if (!kind && format == "text/plain" && !is_vcard(list.text)) kind = ListFormat::Text;
    settle_reading(list, kind, separator, choice);
    choose_labels(s, list.text, choice, true);
}

// A picture prints on the label as IPP prints pictures, or, as the
// tagwell-picture setting may say, becomes the icon of one label without text.
void LabelDocument::read_picture(const LabelSettings& s) {
    const std::string as = keyword_setting(s, "tagwell-picture");
    if (as == "picture") {
        const std::optional<PictureSize> size = picture_size(bytes_);
        const PictureBox box = size ? label_box(driver_.label, *size) : PictureBox{0, 0};
        std::optional<GreyPicture> picture = bounded_picture(bytes_, size, box.width, box.height);
        if (!picture) throw Unprintable("the document is no picture the printer knows");
        // A picture has no size of its own: unless the sender asks for its
        // pixels as printer dots or to fill the label, it fits the label.
        const pappl_scaling_t scaling = (s.scaling & (PAPPL_SCALING_FILL | PAPPL_SCALING_NONE)) ? s.scaling : pappl_scaling_t(PAPPL_SCALING_FIT);
        picture_ = picture_on_label(driver_, std::move(*picture), scaling, s.dither);
        labels_ = 1;
        return;
    }
    LabelChoice choice;
    choice.format = ListFormat::Csv;
    choice.skip_empty = false;
    choice.icon = icon_from_picture(icon_source(bytes_), "", IconReading{});
    bytes_ = "\"\"\n";  // one record, no text
    choose_labels(s, bytes_, choice, false);
}

// The settings every label takes, and the labels the list makes, checked
// whole first, so that a bad list sends nothing. The header setting is for
// lists a user sends, not for the one-record list a picture makes.
void LabelDocument::choose_labels(const LabelSettings& s, std::string_view text, LabelChoice& choice, bool sent_list) {
    choice.font = Byte(number_setting(s, "tagwell-font", 0, 255, 0));
    choice.copies = int(number_setting(s, "tagwell-copies", 1, 32767, 1));
    choice.header = sent_list && header_setting(s, text, choice);
    if (prints_two_across(driver_)) across_ = int(number_setting(s, "tagwell-across", 1, 2, 1));
    if (const std::string icon = s.value("tagwell-icon", "none"); !choice.icon && icon != "none") {
        for (const auto& [keyword, file] : printer_icons()) {
            if (keyword == icon) choice.icon_file = file;
        }
        if (!choice.icon_file) throw Unprintable("tagwell-icon=" + icon + ": no such icon in " + icon_directory);
    }
    list_ = std::make_unique<AddressList>(text, choice);
    labels_ = list_->count_labels(first_record_, last_record_);
    if (labels_ == 0) throw Unprintable("the list holds no records");
    log_fitted_contacts(s, *list_);
}

namespace {

// Thrown past the list's reader once the window's labels are written.
struct WindowWritten {};

}  // namespace

long LabelDocument::write(std::unique_ptr<PortSink> port, long first, long count, const std::function<bool()>& stop,
                          std::string* first_line) const {
    if (!list_) {
        port->write(picture_);
        port->close();
        return 1;
    }
    BIOSPRT out(std::move(port), std::make_unique<MemoryPort>());
    MergeStream stream(driver_, across_, out);
    long at = 0, written = 0;
    try {
        list_->read(first_record_, last_record_, [&](const ListLabel& l) {
            for (int c = 0; c < l.copies; ++c, ++at) {
                if (at < first) continue;
                if (written == count || (stop && stop())) throw WindowWritten{};
                if (first_line && written == 0) *first_line = to_utf8(l.THELABEL.ADDRESS[0].text(), "CP437");
                stream.label(l.THELABEL, l.ICON);
                ++written;
            }
        });
    } catch (const WindowWritten&) {
    } catch (const ListError& e) {
        throw Unprintable(e.where_and_what());
    }
    stream.finish();
    out.close();
    return written;
}

}  // namespace tg
