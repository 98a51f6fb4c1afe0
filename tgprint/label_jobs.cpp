#include "tgprint/label_jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "tgprint/label_document.h"
#include "tgprint/label_pictures.h"
#include "tgprint/printer_socket.h"

namespace tg {

namespace {

constexpr ErrorSite AT_JOB_FILE{0x0000, 0x0801};
constexpr ErrorSite AT_DEVICE{0x0000, 0x0802};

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

// The copies the job asks for (IPP copies, which the framework checks to be
// 1 to 999), as the framework reads them for the jobs it hands over itself.
int job_copies(pappl_job_t* job) {
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, false);
    const int copies = std::max(1, options->copies);
    papplJobDeletePrintOptions(options);
    return copies;
}

}  // namespace

// A list or a picture, read and checked whole first, so that one that cannot
// be printed sends nothing to the device.
bool print_document_job(pappl_job_t* job, pappl_device_t* device, void*) {
    if (cancelled_before_start(job)) return true;
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (!driver) return fail_job(job, "the printer's driver is not one of tgprint's");
    try {
        const LabelSettings settings(job);
        const LabelDocument document(*driver, settings, read_whole_file(papplJobGetFilename(job), AT_JOB_FILE), papplJobGetFormat(job));
        if (!document.note().empty()) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The list was %s.", document.note().c_str());
        const int copies = job_copies(job);
        papplJobSetImpressions(job, int(std::min<long>(document.labels() * copies, INT_MAX)));
        job_thumbnail(job, &document);
        long printed = 0;
        const auto canceled = [&] { return papplJobIsCanceled(job); };
        const auto send = [&] {
            printed = 0;
            try {
                // Each copy is the whole stream again, as the printer would
                // be sent the document that many times: the labels' own
                // copies setting stays what it says, copies of each label.
                for (int c = 0; c < copies && !canceled(); ++c) {
                    printed += document.write(std::make_unique<DevicePort>(device), 0, LONG_MAX, canceled);
                }
                return true;
            } catch (const DosError&) {
                return false;  // the device did not take the bytes
            }
        };
        if (const auto why = deliver_job(job, device, send)) return fail_job(job, *why);
        papplJobSetImpressionsCompleted(job, int(std::min<long>(printed, INT_MAX)));
        return true;
    } catch (const Unprintable& e) {
        // The sender's client shows the reason where it shows the job's.
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return fail_job(job, e.what());
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    }
}

// A job cancelled as it started has no document left (the cancel removed
// it): it ends "canceled", sending nothing.
bool cancelled_before_start(pappl_job_t* job) {
    if (papplJobIsCanceled(job)) return true;
    if (papplJobGetFilename(job)) return false;
    papplJobCancel(job);
    return true;
}

// The reason a job ends, in plain text wherever it is shown: clients print
// the attribute's straight quotes escaped, so they become typographic ones.
std::string with_typographic_quotes(const std::string& reason) {
    std::string plain;
    bool opening = true;
    for (const char c : reason) {
        if (c != '"') plain += c;
        else plain += (opening = !opening) ? "\u201d" : "\u201c";
    }
    return plain;
}

bool fail_job(pappl_job_t* job, const std::string& reason) {
    const std::string plain = with_typographic_quotes(reason);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", plain.c_str());
    papplJobSetMessage(job, "%s", plain.c_str());
    return false;
}

void add_label_settings(const DriverSpec& driver, pappl_pr_driver_data_t* data, ipp_t** attrs) {
    add_label_setting_attributes(driver, printer_icons(), data, attrs);
}

bool print_raw_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    if (cancelled_before_start(job)) return true;
    const int fd = ::open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_job(job, std::string("the job's file cannot be read: ") + std::strerror(errno));
    const int copies = std::max(1, options->copies);
    const auto send = [&] {
        char buffer[1 << 16];
        for (int c = 0; c < copies && !papplJobIsCanceled(job); ++c) {
            if (::lseek(fd, 0, SEEK_SET) != 0) return false;
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
                if (n < 0 || papplDeviceWrite(device, buffer, std::size_t(n)) < 0) return false;
            }
        }
        return true;
    };
    const auto why = deliver_job(job, device, send);
    ::close(fd);
    if (why) return fail_job(job, *why);
    papplJobSetImpressions(job, copies);
    papplJobSetImpressionsCompleted(job, copies);
    return true;
}

}  // namespace tg
