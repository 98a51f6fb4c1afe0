#include "tgprint/label_document.h"

#include <algorithm>
#include <filesystem>

#include "drivers/merge_stream.h"
#include "lists/address_list.h"
#include "lists/list_text.h"
#include "pictures/icon_picture.h"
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

// The largest picture side read: more than a label's dots across.
constexpr int PICTURE_SIDE = 2048;

bool is_picture(const std::string& format) { return format.starts_with("image/"); }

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
    choice.translit = yes_no_setting(s, "tagwell-translit", false);
    choice.cut = yes_no_setting(s, "tagwell-cut", false);

    ListText list = decode_list_text(bytes_, encoding.empty() ? std::string() : encoding[0]);
    if (!list.converted.empty()) {
        converted_ = std::move(list.converted);
        list.text = converted_;  // the text's view must follow its converted copy
    }
    note_ = list.note;
    if (!kind && format == "text/vcard") kind = ListFormat::VCard;
    else if (!kind && format == "text/plain" && !is_vcard(list.text)) kind = ListFormat::Text;
    settle_reading(list.text, kind, separator, choice);
    choose_labels(s, list.text, choice, true);
}

// A picture prints on the label as IPP prints pictures, or, as the
// tagwell-picture setting may say, becomes the icon of one label without text.
void LabelDocument::read_picture(const LabelSettings& s) {
    const std::string as = keyword_setting(s, "tagwell-picture");
    if (as == "picture") {
        std::optional<GreyPicture> picture = grey_picture(bytes_, PICTURE_SIDE);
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
    choice.icon = icon_from_picture(bytes_, "", IconReading{});
    bytes_ = "\"\"\n";  // one record, no text
    choose_labels(s, bytes_, choice, false);
}

// The settings every label takes, and the labels the list makes, checked
// whole first, so that a bad list sends nothing. The header setting is for
// lists a user sends, not for the one-record list a picture makes.
void LabelDocument::choose_labels(const LabelSettings& s, std::string_view text, LabelChoice& choice, bool sent_list) {
    choice.font = Byte(number_setting(s, "tagwell-font", 0, 255, 0));
    choice.copies = int(number_setting(s, "tagwell-copies", 1, 32767, 1));
    choice.header = sent_list && yes_no_setting(s, "tagwell-header", false);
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
