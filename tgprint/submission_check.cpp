#include "tgprint/submission_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "drivers/frame.h"
#include "tgprint/label_document.h"
#include "tgprint/label_jobs.h"
#include "tgprint/label_pictures.h"
#include "tgprint/label_settings.h"

namespace tg {

namespace {

// Judged at once up to this size; a larger document is read once, by its
// job, which says why if it cannot print: read twice at the same time, it
// would cost the server twice the memory.
constexpr off_t JUDGED_AT_ONCE = 1 << 20;

// The reason of a job that already ended for its document: the job may
// print, and end, before its sender's answer is made.
std::optional<std::string> reason_it_ended(pappl_job_t* job) {
    if (papplJobGetState(job) != IPP_JSTATE_ABORTED || !(papplJobGetReasons(job) & PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR)) return std::nullopt;
    const char* message = papplJobGetMessage(job);
    return message ? std::optional<std::string>(message) : std::nullopt;
}

// The job's document, opened by the name the framework gave it: once open
// it stays readable while the job ends and removes it. Nothing when it is
// gone or larger than is judged at once.
std::optional<std::string> small_document(pappl_job_t* job) {
    char name[1024];
    const int fd = papplJobOpenFile(job, name, sizeof name, nullptr, nullptr, "r");
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat about {};
    if (::fstat(fd, &about) == 0 && about.st_size <= JUDGED_AT_ONCE) {
        bytes.emplace(std::size_t(about.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n <= 0) break;
            got += std::size_t(n);
        }
        if (got != bytes->size()) bytes.reset();
    }
    ::close(fd);
    return bytes;
}

}  // namespace

std::optional<std::string> why_document_cannot_print(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    if (!format || !is_label_document(format)) return std::nullopt;
    if (auto said = reason_it_ended(job)) return said;
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    // Read as the job will print it, within the turns the previews take.
    const DrawingTurn turn;
    const auto bytes = driver && turn ? small_document(job) : std::nullopt;
    if (!bytes) return reason_it_ended(job);
    try {
        const LabelSettings settings(job);
        const LabelDocument document(*driver, settings, *bytes, format);
    } catch (const Unprintable& e) {
        return with_typographic_quotes(e.what());
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace tg
