// A document of labels, an address list or a picture, read as its label
// settings say: how many labels it makes, and the printer's bytes of all of
// them or of a window of them (a page of a preview). Jobs print through it,
// and the print page draws its previews through it, so both make the same
// bytes of the same document and settings.
#pragma once

#include <pappl/pappl.h>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/frame.h"
#include "platform/ports.h"
#include "tgprint/label_settings.h"

namespace tg {

// Why a document cannot be printed, in words for the person who sent it.
struct Unprintable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The label settings a document prints with: each one the job's own (or the
// print page's choice), else the printer's setting.
class LabelSettings {
public:
    explicit LabelSettings(pappl_job_t* job);
    // `chosen` holds job attributes, as a Print-Job request would.
    LabelSettings(pappl_printer_t* printer, ipp_t* chosen);
    ~LabelSettings();
    LabelSettings(const LabelSettings&) = delete;
    LabelSettings& operator=(const LabelSettings&) = delete;

    // The setting's values as text; none when neither sets it.
    std::vector<std::string> values(const char* name) const;
    // Its value, several parted by commas; `otherwise` when it has none.
    std::string value(const char* name, const char* otherwise) const;

    pappl_scaling_t scaling = PAPPL_SCALING_AUTO;  // IPP print-scaling
    pappl_dither_t dither{};                       // for pictures' grey

    // The job whose settings these are; nullptr for the print page's choice.
    pappl_job_t* job() const { return job_; }

private:
    ipp_attribute_t* own(const char* name) const;
    pappl_job_t* job_ = nullptr;
    ipp_t* chosen_ = nullptr;
    ipp_t* printer_ = nullptr;  // the printer's attributes, its settings among them
};

// The MIME types a label document is read from: address lists, then pictures.
inline constexpr std::array<std::string_view, 15> LABEL_DOCUMENT_FORMATS = {
    "text/csv", "text/plain", "text/vcard", "image/png", "image/jpeg", "image/gif", "image/webp", "image/tiff", "image/bmp",
    "image/svg+xml", "image/x-xpixmap", "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap",
    "image/x-portable-anymap"};
bool is_label_document(std::string_view format);

class AddressList;
struct LabelChoice;

class LabelDocument {
public:
    // Reads `bytes` of the MIME type `format` (a list or a picture type) and
    // checks all of it; throws Unprintable.
    LabelDocument(const DriverSpec& driver, const LabelSettings& settings, std::string bytes, const std::string& format);
    ~LabelDocument();
    // The list reads its text where it stands.
    LabelDocument(const LabelDocument&) = delete;
    LabelDocument& operator=(const LabelDocument&) = delete;

    long labels() const { return labels_; }
    // Labels a pass of the printer: 2 where the driver prints two across and the settings ask for it.
    int across() const { return across_; }
    // How the list's bytes were read, when a user should know; else "".
    const std::string& note() const { return note_; }

    // The labels from `first` (counted from 0, copies counted), at most
    // `count` of them, as one printer stream into `port`; `stop` is asked
    // before each label. The labels written, and the first one's first line
    // (UTF-8) in `first_line` when asked. Throws DosError when the port
    // fails, Unprintable when the list does.
    long write(std::unique_ptr<PortSink> port, long first = 0, long count = LONG_MAX, const std::function<bool()>& stop = {},
               std::string* first_line = nullptr) const;

private:
    void read_list(const LabelSettings& settings, const std::string& format);
    void read_picture(const LabelSettings& settings);
    void choose_labels(const LabelSettings& settings, std::string_view text, LabelChoice& choice, bool sent_list);

    const DriverSpec& driver_;
    std::string bytes_;
    std::string converted_;   // the list's text when it had to be converted
    std::string picture_;     // the printer bytes of a picture printed as a picture
    std::unique_ptr<AddressList> list_;
    long first_record_ = 1, last_record_ = LONG_MAX;
    int across_ = 1;
    long labels_ = 0;
    std::string note_;
};

// Where the icons are that a printer may print on every label.
void use_icon_folder(const std::string& folder);
// Those icons, by keyword.
IconFiles printer_icons();

}  // namespace tg
