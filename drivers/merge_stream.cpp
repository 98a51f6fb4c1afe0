#include "drivers/merge_stream.h"

namespace tg {

// Both jobs are what a driver would load for one label: one copy of it.
MergeStream::MergeStream(const DriverSpec& driver, int across, BIOSPRT& out) : driver_(driver), across_(across), out_(out) {
    for (Job& job : jobs_) {
        job.CNF.PORT = out_.PRINTER_NUMBER == 1 ? '1' : '0';
        job.CNF.NUM_LABS = 1;
        job.CNF.LABELS_ACROSS = Byte(across_);
        job.CNF.PRINT_ALL = 1;
        job.NUM_LABELS = 1;
        job.PRINT_ALL = true;
    }
}

Job& MergeStream::load(int side, const LABEL_TYPE& label, const ICON_TYPE* icon) {
    Job& job = jobs_[side];
    job.THELABEL = label;
    if (icon && icon != icon_in_[side]) job.ICON = *icon;
    icon_in_[side] = icon;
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

void MergeStream::label(const LABEL_TYPE& label, const ICON_TYPE* icon) {
    if (across_ != 2) {
        const Job& job = load(0, label, icon);
        pass(job, job);
    } else if (!left_waiting_) {
        load(0, label, icon);
        left_waiting_ = true;
    } else {
        pass(jobs_[0], load(1, label, icon));
        left_waiting_ = false;
    }
}

void MergeStream::finish() {
    if (left_waiting_) {
        // The right half of an odd last pass: a label with nothing on it.
        Job& empty = jobs_[1];
        empty.THELABEL = jobs_[0].THELABEL;
        empty.THELABEL.ADDRESS = {};
        empty.ICON = ICON_TYPE{};
        icon_in_[1] = nullptr;
        pass(jobs_[0], empty);
        left_waiting_ = false;
    }
    if (!started_) return;
    make_renderer(driver_, Job{})->epilogue(out_);
}

}  // namespace tg
