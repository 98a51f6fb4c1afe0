// Labels drawn as the printer prints them: a document's printer bytes for a
// window of its labels, interpreted by tgview's printer imitation, as PNG.
// The print page's previews and the jobs page's thumbnails.
#pragma once

#include <optional>
#include <string>

#include "drivers/frame.h"
#include "tgprint/label_document.h"

namespace tg {

// A turn to read a document and draw its labels for the web pages: only a
// few are drawn at once and a few more wait, so that what previews cost
// together stays bounded whatever the browsers ask for; past those, none is
// given (the page says the server is busy).
class DrawingTurn {
public:
    DrawingTurn();
    ~DrawingTurn();
    DrawingTurn(const DrawingTurn&) = delete;
    DrawingTurn& operator=(const DrawingTurn&) = delete;
    explicit operator bool() const { return granted_; }

private:
    bool granted_ = false;
};

struct DrawnLabels {
    std::string png;
    std::string first_line;  // the first label's first line, UTF-8
};

// `count` labels of `document` from `first` (counted from 0) on the label
// stock, at `dpi`; nothing when they cannot be drawn.
std::optional<DrawnLabels> draw_labels(const DriverSpec& driver, const LabelDocument& document, long first, long count, int dpi);

// The job's first labels, small, with the first one's first line, kept
// beside the job in the spool folder once drawn: when it prints (from
// `document`), or when first asked for while its document waits. No picture
// for a job of another kind.
DrawnLabels job_thumbnail(pappl_job_t* job, const LabelDocument* document = nullptr);

// Removes a job's thumbnail, as the job is forgotten.
void remove_thumbnail(pappl_job_t* job);

}  // namespace tg
