// A list of labels as one printer stream: the driver's prologue once, each
// label as that driver sends one copy of it, two labels a pass where the
// driver prints two across, and the epilogue once.
#pragma once

#include <memory>
#include <optional>

#include "drivers/frame.h"
#include "tools/address_list.h"

namespace tg {

class MergeStream {
public:
    // `across` 2 prints two labels a pass (pclraster, pclraster2).
    MergeStream(const DriverSpec& driver, int across, BIOSPRT& out);
    // One label; two across, a left label waits for its right neighbour.
    void label(const ListLabel& label);
    // An odd last label gets an empty right half; then the epilogue.
    void finish();
    // Labels handed over but not yet sent (a left label waiting).
    bool holds_a_label() const { return left_.has_value(); }

private:
    Job job_for(const ListLabel& label) const;
    void pass(const Job& left, const Job& right);

    const DriverSpec& driver_;
    int across_;
    BIOSPRT& out_;
    bool started_ = false;
    std::optional<Job> left_;
};

}  // namespace tg
