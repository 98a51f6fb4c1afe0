#include "tgprint/label_jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/files.h"
#include "platform/user_folders.h"
#include "tgprint/access.h"
#include "tgprint/document_format.h"
#include "tgprint/label_settings.h"
#include "tgprint/option_words.h"
#include "tgprint/printer_socket.h"
#include "tgprint/web_page.h"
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

// The strings are read into the system's English texts as they are added; the
// resource itself is then taken away again, because PAPPL 1.3 appends
// printer-strings-languages-supported to the printer's attributes once more
// on every Get-Printer-Attributes while a strings resource is there, so that
// each answer grows without end.
void add_english_names(pappl_system_t* system) {
    static const std::string english = label_setting_titles();
    papplSystemAddStringsData(system, "/en.strings", "en", english.c_str());
    papplSystemRemoveResource(system, "/en.strings");
}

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
// What a preview's run of a list job is given instead of a filter's data:
// it prints the labels to the preview's device and counts none as printed.
const char PREVIEW = 'p';

bool print_labels(pappl_job_t* job, pappl_device_t* device, std::string_view text, LabelChoice choice, bool sent_list,
                  long first = 1, long last = LONG_MAX, bool preview = false) {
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
        return print_labels(job, device, list.text, reading.choice, true, reading.first, reading.last, data == &PREVIEW);
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    }
}

// The largest picture side read: more than a label's dots across.
constexpr int PICTURE_SIDE = 2048;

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

pappl_loglevel_t log_level(const std::string& name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn") return PAPPL_LOGLEVEL_WARN;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_INFO;
}

std::string state_file;

}  // namespace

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

void add_label_settings(const DriverSpec& driver, pappl_pr_driver_data_t* data, ipp_t** attrs) {
    add_label_setting_attributes(driver, icon_files(), data, attrs);
}

bool preview_list_job(pappl_job_t* job, pappl_device_t* device) { return print_list_job(job, device, const_cast<char*>(&PREVIEW)); }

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

namespace {

// Who may administer, on every page.
std::string footer(const AccessRules& rules) {
    std::string who = rules.auth_service.empty()
                          ? "Administration: from this machine until a password is set on the Security page, then with it"
                          : "Administration: members of the administrators' group, with their password";
    who += rules.remote_admin ? "; from other machines too, over https." : "; not from other machines.";
    return "Tagwell label printers: address lists, pictures and the label drivers' own streams. " + who;
}

// The state is written beside the old one, flushed, and renamed over it: a
// crash at any moment leaves the old state or the new one, whole.
bool save_whole(pappl_system_t* system, void* file) {
    const std::string target = static_cast<const char*>(file), fresh = target + ".new";
    if (!papplSystemSaveState(system, fresh.c_str())) return false;
    const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed || ::rename(fresh.c_str(), target.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state in %s: %s", target.c_str(), std::strerror(errno));
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// PAPPL advertises its printers by DNS-SD when the server starts; one added
// while it runs is advertised at once, by naming its service again.
void advertise_added_printer(pappl_printer_t* printer) {
    if (!papplSystemIsRunning(papplPrinterGetSystem(printer))) return;
    char name[256];
    if (papplPrinterGetDNSSDName(printer, name, sizeof name)) papplPrinterSetDNSSDName(printer, name);
}

// Jobs made without a document (Create-Job, and the Send-Document that never
// came) are cancelled after a while, so that they neither hold the device
// nor keep the server from stopping.
int document_wait_seconds = 60;

// Why a waiting job is given up now: its document never came, or its list
// was shown on the print page and not printed within an hour.
std::string given_up(pappl_job_t* job) {
    if (papplJobGetState(job) != IPP_JSTATE_HELD) return {};
    const long age = long(std::time(nullptr) - papplJobGetTimeCreated(job));
    if (!papplJobGetFilename(job) && age > document_wait_seconds) {
        return "no document came within " + std::to_string(document_wait_seconds) + " seconds";
    }
    const char* sender = papplJobGetUsername(job);
    if (sender && std::string_view(sender).starts_with(WEB_SENDER) && age > 3600) return "not printed from the print page within an hour";
    return {};
}

void cancel_jobs_without_documents(pappl_system_t* system) {
    std::vector<std::pair<pappl_job_t*, std::string>> orphans;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* found) {
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* list) {
                    if (std::string why = given_up(job); !why.empty()) {
                        static_cast<std::vector<std::pair<pappl_job_t*, std::string>>*>(list)->emplace_back(job, why);
                    }
                },
                found, 1, 0);
        },
        &orphans);
    for (const auto& [job, why] : orphans) {
        papplJobSetMessage(job, "%s", why.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled: %s.", why.c_str());
        papplJobCancel(job);
    }
}

// Leftovers of cancelled and crashed jobs go, now and every minute; and the
// main loop, which saves a changed state only when it wakes, wakes every
// second, so that a printer just added survives a crash.
std::string swept_spool;

void keep_spool_clean_and_state_saved(pappl_system_t* system, const std::string& spool) {
    swept_spool = spool;
    sweep_spool(system, swept_spool);
    papplSystemAddTimerCallback(
        system, 0, 60, [](pappl_system_t* s, void*) { sweep_spool(s, swept_spool); return true; }, nullptr);
    papplSystemAddTimerCallback(
        system, 0, 1, [](pappl_system_t* s, void*) { cancel_jobs_without_documents(s); return true; }, nullptr);
}

}  // namespace

int scratch_file() { return ::open(swept_spool.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

const std::string& spool_folder() { return swept_spool; }

long upload_kilobytes = 2048;
long upload_limit_kilobytes() { return upload_kilobytes; }

pappl_system_t* create_label_system(int num_options, cups_option_t* options, const char* native_format,
                                    std::vector<pappl_pr_driver_t>& drivers, pappl_pr_driver_cb_t describe) {
    AccessRules rules;
    try {
        rules = access_rules_from(num_options, options);
    } catch (const std::exception& e) {
        std::cerr << "tgprint: " << e.what() << '\n';
        return nullptr;
    }
    const std::string state_folder = user_folder("XDG_STATE_HOME", "/.local/state", "tgprint");
    const std::string spool = option_value(num_options, options, "spool-directory", state_folder + "/spool");
    state_file = option_value(num_options, options, "state-file", state_folder + "/tgprint.state");
    icon_directory = option_value(num_options, options, "icon-directory", user_folder("XDG_DATA_HOME", "/.local/share", "tgprint") + "/icons");
    const std::string log = option_value(num_options, options, "log-file", state_folder + "/tgprint.log");
    std::error_code ec;
    for (const std::string& folder : {spool, std::filesystem::path(state_file).parent_path().string(),
                                      std::filesystem::path(log).parent_path().string(), icon_directory}) {
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    const int port = std::atoi(option_value(num_options, options, "port", "8000").c_str());
    document_wait_seconds = std::max(1, std::atoi(option_value(num_options, options, "document-wait", "60").c_str()));
    upload_kilobytes = whole_number(option_value(num_options, options, "max-upload-kb", "2048"), 1, 2048).value_or(2048);
    pappl_system_t* system = papplSystemCreate(
        pappl_soptions_t(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY),
        "tgprint", port, "_print,_universal", spool.c_str(), log.c_str(), log_level(option_value(num_options, options, "log-level", "info")),
        rules.auth_service.empty() ? nullptr : rules.auth_service.c_str(), false);
    if (!system) return nullptr;
    enforce_access_rules(system, rules);
    if (::geteuid() == 0) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "Running as root: run tgprint under an account of its own in the lp group.");
    }
    papplSystemAddListeners(system, option_value(num_options, options, "listen", "localhost").c_str());
    papplSystemSetPrinterDrivers(system, int(drivers.size()), drivers.data(), nullptr,
                                 [](pappl_printer_t* printer, void*) {
                                     limit_printer_jobs(printer);
                                     add_label_jobs_page(printer);
                                     add_print_page(printer);
                                     advertise_added_printer(printer);
                                 }, describe, nullptr);
    add_english_names(system);
    // Documents sent without a format are known by their first bytes.
    papplSystemSetMIMECallback(
        system, [](const unsigned char* header, std::size_t size, void*) { return document_format_of(header, size); }, nullptr);
    for (const char* list : {"text/csv", "text/plain", "text/vcard"}) papplSystemAddMIMEFilter(system, list, native_format, print_list_job, nullptr);
    for (const char* picture : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/tiff", "image/bmp", "image/svg+xml",
                                "image/x-xpixmap", "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap",
                                "image/x-portable-anymap"}) {
        papplSystemAddMIMEFilter(system, picture, native_format, print_picture_job, nullptr);
    }
    static std::string footer_html;
    footer_html = footer(rules);
    papplSystemSetFooterHTML(system, footer_html.c_str());
    serve_own_style_sheet(system);
    papplSystemLoadState(system, state_file.c_str());
    papplSystemSetSaveCallback(system, save_whole, const_cast<char*>(state_file.c_str()));
    keep_spool_clean_and_state_saved(system, spool);
    return system;
}

}  // namespace tg
