#include "tools/merge_stream.h"

namespace tg {

MergeStream::MergeStream(const DriverSpec& driver, int across, BIOSPRT& out) : driver_(driver), across_(across), out_(out) {}

// The job a driver would load for this label: one copy, with its lines.
Job MergeStream::job_for(const ListLabel& label) const {
    Job job;
    job.CNF.PORT = out_.PRINTER_NUMBER == 1 ? '1' : '0';
    job.CNF.NUM_LABS = 1;
    job.CNF.LABELS_ACROSS = Byte(across_);
    job.CNF.PRINT_ALL = 1;
    job.NUM_LABELS = 1;
    job.PRINT_ALL = true;
    job.THELABEL = label.THELABEL;
    if (label.ICON) job.ICON = *label.ICON;
    return job;
}

void MergeStream::pass(const Job& left, const Job& right) {
    const auto renderer = make_renderer(driver_, left, &right);
    if (!started_) {
        renderer->prologue(out_);
        started_ = true;
    }
    renderer->copy(out_);
    out_.end_of_copy();
}

void MergeStream::label(const ListLabel& label) {
    Job job = job_for(label);
    if (across_ != 2) {
        pass(job, job);
    } else if (!left_) {
        left_ = std::move(job);
    } else {
        pass(*left_, job);
        left_.reset();
    }
}

void MergeStream::finish() {
    if (left_) {
        // The right half of an odd last pass: a label with nothing on it.
        Job empty = *left_;
        empty.THELABEL.ADDRESS = {};
        empty.ICON = ICON_TYPE{};
        pass(*left_, empty);
        left_.reset();
    }
    if (!started_) return;
    make_renderer(driver_, Job{})->epilogue(out_);
}

}  // namespace tg
