#include "tgprint/submission_check.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "drivers/frame.h"
#include "platform/files.h"
#include "tgprint/label_document.h"
#include "tgprint/label_jobs.h"
#include "tgprint/label_pictures.h"
#include "tgprint/label_settings.h"

namespace tg {

namespace {

constexpr ErrorSite AT_SUBMISSION{0x0000, 0x0805};

// Judged at once up to this size; a larger document is read once, by its
// job, which says why if it cannot print: read twice at the same time, it
// would cost the server twice the memory.
constexpr std::uintmax_t JUDGED_AT_ONCE = 1u << 20;

}  // namespace

std::optional<std::string> why_document_cannot_print(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    const char* file = papplJobGetFilename(job);
    if (!format || !file || !is_label_document(format)) return std::nullopt;
    std::error_code unknown;
    if (std::filesystem::file_size(file, unknown) > JUDGED_AT_ONCE || unknown) return std::nullopt;
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    // Read as the job will print it, within the turns the previews take.
    const DrawingTurn turn;
    if (!driver || !turn) return std::nullopt;
    try {
        const LabelSettings settings(job);
        const LabelDocument document(*driver, settings, read_whole_file(file, AT_SUBMISSION), format);
    } catch (const Unprintable& e) {
        return with_typographic_quotes(e.what());
    } catch (const std::exception&) {  // the document went as the job ended: its state tells
    }
    return std::nullopt;
}

}  // namespace tg
