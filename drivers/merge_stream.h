// A list of labels as one printer stream: the driver's prologue once, each
// label as that driver sends one copy of it, two labels a pass where the
// driver prints two across, and the epilogue once.
#pragma once

#include <array>

#include "drivers/frame.h"

namespace tg {

class MergeStream {
public:
    // `across` 2 prints two labels a pass (pclraster, pclraster2).
    MergeStream(const DriverSpec& driver, int across, BIOSPRT& out);
    // The renderer reads the jobs where they stand.
    MergeStream(const MergeStream&) = delete;
    MergeStream& operator=(const MergeStream&) = delete;
    // One label with its icon (nullptr: none); two across, a left label
    // waits for its right neighbour. The icon is read where it stands until
    // the next label.
    void label(const LABEL_TYPE& label, const ICON_TYPE* icon);
    // An odd last label gets an empty right half; then the epilogue.
    void finish();
    // Labels handed over but not yet sent (a left label waiting).
    bool holds_a_label() const { return left_waiting_; }

private:
    void load(int side, const LABEL_TYPE& label, const ICON_TYPE* icon);
    void pass();

    const DriverSpec& driver_;
    int across_;
    BIOSPRT& out_;
    bool left_waiting_ = false;
    // The jobs of the left and right label, kept from label to label: most
    // of a job stays the same, and its icon is copied only when it changes.
    std::array<Job, 2> jobs_;
    std::array<const ICON_TYPE*, 2> icon_in_{};
    bool icons_changed_ = false;  // since the last pass
    // Made at the first pass, for the jobs above; it sends the prologue then.
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace tg
