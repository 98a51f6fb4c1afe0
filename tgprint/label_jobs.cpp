#include "tgprint/label_jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "shared/cp437.h"
#include "tgprint/label_settings.h"
#include "tgprint/option_words.h"
#include "tgprint/printer_socket.h"
#include "tools/address_list.h"
#include "tools/list_text.h"
#include "tools/icon_picture.h"
#include "tools/merge_stream.h"

namespace tg {

namespace {

constexpr ErrorSite AT_JOB_FILE{0x0000, 0x0801};
constexpr ErrorSite AT_DEVICE{0x0000, 0x0802};

// Where the icons that printers may use as their default icon are kept.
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

// The icon files a printer can use, by keyword.
IconFiles icon_files() {
    IconFiles icons;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(icon_directory, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        if (const std::string k = keyword_of(entry.path()); !k.empty()) icons.emplace_back(k, entry.path().string());
    }
    std::sort(icons.begin(), icons.end());
    return icons;
}

std::string setting(pappl_pr_options_t* options, const char* name, const char* otherwise) {
    return option_value(options->num_vendor, options->vendor, name, otherwise);
}

// A label setting that is none of its choices ends the job with the reason,
// never quietly taken for its default.
struct BadSetting : std::runtime_error {
    using std::runtime_error::runtime_error;
};

long number_setting(pappl_pr_options_t* options, const char* name, long low, long high, long otherwise) {
    const std::string text = setting(options, name, "");
    if (text.empty()) return otherwise;
    if (const auto value = whole_number(text, low, high)) return *value;
    throw BadSetting(std::string(name) + "=" + text + ": give a whole number from " + std::to_string(low) + " to " + std::to_string(high));
}

bool yes_no_setting(pappl_pr_options_t* options, const char* name, bool otherwise) {
    const std::string text = setting(options, name, "");
    if (text.empty()) return otherwise;
    if (const auto value = yes_no_word(text)) return *value;
    throw BadSetting(std::string(name) + "=" + text + ": give yes or no");
}

std::string keyword_setting(pappl_pr_options_t* options, const char* name, const std::vector<std::string>& choices) {
    const std::string text = setting(options, name, choices.front().c_str());
    if (std::find(choices.begin(), choices.end(), text) != choices.end()) return text;
    std::string all;
    for (const auto& c : choices) all += (all.empty() ? "" : ", ") + c;
    throw BadSetting(std::string(name) + "=" + text + ": give one of " + all);
}

// A text setting's values: the job's own (each value of a set, or one text
// parted at `parting`), else the printer's, whose stored text PAPPL hands
// over with its quotes and backslashes escaped.
std::vector<std::string> text_setting(pappl_job_t* job, pappl_pr_options_t* options, const char* name, char parting) {
    std::vector<std::string> values;
    if (ipp_attribute_t* own = papplJobGetAttribute(job, name)) {
        for (int i = 0; i < ippGetCount(own); ++i) {
            const char* value = ippGetString(own, i, nullptr);
            values.emplace_back(value ? value : "");
        }
    } else {
        std::string stored;
        const std::string escaped = setting(options, name, "");
        for (std::size_t i = 0; i < escaped.size(); ++i) stored += escaped[i] == '\\' && i + 1 < escaped.size() ? escaped[++i] : escaped[i];
        if (!stored.empty()) values.push_back(stored);
    }
    if (values.size() == 1 && values[0].find(parting) != std::string::npos) {
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (std::size_t at; (at = values[0].find(parting, from)) != std::string::npos; from = at + 1) parts.push_back(values[0].substr(from, at - from));
        parts.push_back(values[0].substr(from));
        values = parts;
    }
    return values;
}

// How a list is read and which of its records print, as tgmerge's options
// say it: from the job's attributes, else the printer's settings.
struct ListReading {
    std::optional<ListFormat> format;
    std::optional<char> separator;
    std::string encoding;
    long first = 1, last = LONG_MAX;
    LabelChoice choice;
};

ListReading list_reading(pappl_job_t* job) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    ListReading r;
    try {
        if (const std::string f = keyword_setting(options, "tagwell-format", {"auto", "csv", "tsv", "text", "vcard"}); f != "auto") {
            r.format = list_format_named(f);
        }
        const std::string sep = keyword_setting(options, "tagwell-separator", {"auto", "comma", "semicolon"});
        if (sep != "auto") r.separator = sep == "comma" ? ',' : ';';
        const auto encoding = text_setting(job, options, "tagwell-encoding", '\0');
        if (!encoding.empty()) r.encoding = encoding[0];
        r.first = number_setting(options, "tagwell-first", 1, INT_MAX, 1);
        if (const long count = number_setting(options, "tagwell-count", 0, INT_MAX, 0); count > 0) r.last = r.first - 1 + count;
        r.choice.fields = text_setting(job, options, "tagwell-fields", ',');
        r.choice.lines = text_setting(job, options, "tagwell-lines", '|');
        if (const auto column = text_setting(job, options, "tagwell-copies-field", '\0'); !column.empty() && !column[0].empty()) {
            r.choice.copies_field = column[0];
        }
        if (r.choice.lines.size() > 6) throw BadSetting("tagwell-lines: six label lines at most, parted by |");
        r.choice.every_address = yes_no_setting(options, "tagwell-every-address", false);
        r.choice.translit = yes_no_setting(options, "tagwell-translit", false);
        r.choice.cut = yes_no_setting(options, "tagwell-cut", false);
    } catch (...) {
        papplJobDeletePrintOptions(options);
        throw;
    }
    papplJobDeletePrintOptions(options);
    return r;
}

// The device as a printer port: what the renderers send goes out through PAPPL.
class DevicePort : public PortSink {
public:
    explicit DevicePort(pappl_device_t* device) : device_(device) {}
    void write(std::string_view bytes) override {
        if (papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0) {
            throw DosError(DEVICE_WRITE_FAULT, AT_DEVICE, "the printer", "the device did not take the bytes");
        }
    }
    void close() override { papplDeviceFlush(device_); }

private:
    pappl_device_t* device_;
};

std::string read_job_file(pappl_job_t* job) { return read_whole_file(papplJobGetFilename(job), AT_JOB_FILE); }

// A list or picture printed as tgmerge prints it: checked whole first, so a
// bad list sends nothing to the device. The header setting is for lists a
// user sends, not for the one-record list a picture makes.
bool print_labels(pappl_job_t* job, pappl_device_t* device, std::string_view text, LabelChoice choice, bool sent_list,
                  long first = 1, long last = LONG_MAX, ListPreview* preview = nullptr) {
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (!driver) return fail_job(job, "the printer's driver is not one of tgprint's");
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    int across = 1;
    std::string icon;
    try {
        choice.font = Byte(number_setting(options, "tagwell-font", 0, 255, 0));
        choice.copies = int(number_setting(options, "tagwell-copies", 1, 32767, 1));
        choice.header = sent_list && yes_no_setting(options, "tagwell-header", false);
        if (prints_two_across(*driver)) across = int(number_setting(options, "tagwell-across", 1, 2, 1));
        icon = setting(options, "tagwell-icon", "none");
    } catch (const BadSetting& e) {
        papplJobDeletePrintOptions(options);
        return fail_job(job, e.what());
    }
    papplJobDeletePrintOptions(options);
    if (!choice.icon && icon != "none") {
        for (const auto& [keyword, file] : icon_files()) {
            if (keyword == icon) choice.icon_file = file;
        }
        if (!choice.icon_file) return fail_job(job, "tagwell-icon=" + icon + ": no such icon in " + icon_directory);
    }
    try {
        AddressList list(text, choice);
        const long labels = list.count_labels(first, last);
        if (labels == 0) return fail_job(job, "the list holds no records");
        papplJobSetImpressions(job, int(std::min<long>(labels, INT_MAX)));
        long printed = 0;
        const auto send = [&] {
            printed = 0;
            try {
                BIOSPRT out(std::make_unique<DevicePort>(device), std::make_unique<MemoryPort>());
                MergeStream stream(*driver, across, out);
                list.read(first, last, [&](const ListLabel& l) {
                    if (preview && preview->first_line.empty()) preview->first_line = to_utf8(l.THELABEL.ADDRESS[0].text(), "CP437");
                    for (int c = 0; c < l.copies && !papplJobIsCanceled(job); ++c, ++printed) stream.label(l);
                });
                stream.finish();
                out.close();
                return true;
            } catch (const DosError&) {
                return false;  // the device did not take the bytes
            }
        };
        if (const auto why = deliver_job(job, device, send)) return fail_job(job, *why);
        if (!preview) papplJobSetImpressionsCompleted(job, int(std::min<long>(printed, INT_MAX)));
        return true;
    } catch (const ListError& e) {
        return fail_job(job, e.where_and_what());
    } catch (const UnprintableFields& e) {
        return fail_job(job, e.fields[0] + (e.count > 1 ? " (and " + std::to_string(e.count - 1) + " more such fields)" : ""));
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    }
}

}  // namespace

bool print_list_job(pappl_job_t* job, pappl_device_t* device, void* data) {
    // Read as tgmerge reads a list: its character set, separator and, for
    // plain text, vCard contacts or records parted by blank lines. The list's
    // text may be a view of the file's bytes or of its own converted copy,
    // so both stay where they are made.
    try {
        ListReading reading = list_reading(job);
        const std::string bytes = read_job_file(job);
        const ListText list = decode_list_text(bytes, reading.encoding);
        if (!list.note.empty()) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The list was %s.", list.note.c_str());
        const std::string format = papplJobGetFormat(job);
        std::optional<ListFormat> kind = reading.format;
        if (!kind && format == "text/vcard") kind = ListFormat::VCard;
        else if (!kind && format == "text/plain" && !is_vcard(list.text)) kind = ListFormat::Text;
        settle_reading(list.text, kind, reading.separator, reading.choice);
        // A preview's run is given its record instead of a filter's data.
        return print_labels(job, device, list.text, reading.choice, true, reading.first, reading.last, static_cast<ListPreview*>(data));
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    }
}

namespace {

// The largest picture side read: more than a label's dots across.
constexpr int PICTURE_SIDE = 2048;

}  // namespace

// A picture prints on the label as IPP prints pictures, or, as the
// tagwell-picture setting may say, becomes the icon of one label without text.
bool print_picture_job(pappl_job_t* job, pappl_device_t* device, void*) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    const std::string as = setting(options, "tagwell-picture", "picture");
    papplJobDeletePrintOptions(options);
    if (as != "picture" && as != "icon") return fail_job(job, "tagwell-picture=" + as + ": give picture or icon");
    try {
        const std::string content = read_job_file(job);
        if (as == "picture") {
            std::optional<GreyPicture> picture = grey_picture(content, PICTURE_SIDE);
            if (!picture) return fail_job(job, "the document is no picture the printer knows");
            return print_picture_on_label(job, device, std::move(*picture));
        }
        LabelChoice choice;
        choice.format = ListFormat::Csv;
        choice.skip_empty = false;
        choice.icon = icon_from_picture(content, "", IconReading{});
        return print_labels(job, device, "\"\"\n", choice, false);  // one record, no text
    } catch (const BadPicture& e) {
        return fail_job(job, std::string("the picture cannot be printed: ") + e.what());
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    }
}

// The reason a job ends, in plain text wherever it is shown: clients print
// the attribute's straight quotes escaped, so they become typographic ones.
bool fail_job(pappl_job_t* job, const std::string& reason) {
    std::string plain;
    bool opening = true;
    for (const char c : reason) {
        if (c != '"') plain += c;
        else plain += (opening = !opening) ? "\u201d" : "\u201c";
    }
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", plain.c_str());
    papplJobSetMessage(job, "%s", plain.c_str());
    return false;
}

void use_icon_folder(const std::string& folder) { icon_directory = folder; }

void add_label_settings(const DriverSpec& driver, pappl_pr_driver_data_t* data, ipp_t** attrs) {
    add_label_setting_attributes(driver, icon_files(), data, attrs);
}

bool preview_list_job(pappl_job_t* job, pappl_device_t* device, ListPreview& preview) { return print_list_job(job, device, &preview); }

bool print_raw_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    const int fd = ::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_job(job, std::string("the job's file cannot be read: ") + std::strerror(errno));
    const auto send = [&] {
        char buffer[1 << 16];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            if (papplDeviceWrite(device, buffer, std::size_t(n)) < 0) return false;
        }
        return true;
    };
    const auto why = deliver_job(job, device, send);
    ::close(fd);
    if (why) return fail_job(job, *why);
    papplJobSetImpressions(job, 1);
    papplJobSetImpressionsCompleted(job, 1);
    return true;
}

}  // namespace tg
