/*
 * Runs a list of labels through one renderer that is made at the first pass. label() loads each
 * label into the left or right job, and pass() sends the prologue the first time, otherwise tells
 * the renderer what changed, then sends one copy. finish() pads an odd last pair and sends the
 * epilogue. The renderer reads jobs_ in place, so each new label overwrites the job of the one
 * before it ahead of its own pass.
 */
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

void MergeStream::load(int side, const LABEL_TYPE& label, const ICON_TYPE* icon) {
    Job& job = jobs_[side];
    job.THELABEL = label;
    // An icon pointer equal to the one last loaded on this side is taken as the same icon and is
    // not copied again.
    if (icon && icon != icon_in_[side]) {
        job.ICON = *icon;
        icons_changed_ = true;
    }
    icon_in_[side] = icon;
}

void MergeStream::pass() {
    if (!renderer_) {
        // One across, both job pointers name the left job.
        renderer_ = make_renderer(driver_, jobs_[0], &jobs_[across_ == 2 ? 1 : 0]);
        renderer_->prologue(out_);
    } else {
        renderer_->jobs_changed(icons_changed_);
    }
    icons_changed_ = false;
    renderer_->copy(out_);
    out_.end_of_copy();
}

void MergeStream::label(const LABEL_TYPE& label, const ICON_TYPE* icon) {
    if (across_ != 2) {
        load(0, label, icon);
        pass();
    } else if (!left_waiting_) {
        load(0, label, icon);
        left_waiting_ = true;
    } else {
        load(1, label, icon);
        pass();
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
        icons_changed_ = true;
        pass();
        left_waiting_ = false;
    }
    if (renderer_) renderer_->epilogue(out_);
}

}  // namespace tg
