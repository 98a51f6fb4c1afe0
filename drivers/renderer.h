// A renderer turns the loaded job into one printer dialect's bytes. The copy
// loop around it (keyboard test, progress display) is the same for all.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/biosprt.h"
#include "shared/job_records.h"

namespace tg {

class Renderer {
public:
    virtual ~Renderer() = default;
    // Sent once, before the first copy, even when no copy follows.
    virtual void prologue(BIOSPRT& out) = 0;
    // One copy of the label, or one pass of labels side by side.
    virtual void copy(BIOSPRT& out) = 0;
    // Sent once after the copy loop.
    virtual void epilogue(BIOSPRT&) {}
    // Labels one pass prints; 0 prints none.
    virtual int labels_per_pass() const { return 1; }
    // A list of labels goes through one renderer: between passes the labels
    // of the jobs it was made for change, and with `icons` their icons too.
    virtual void jobs_changed(bool icons) = 0;
};

// The bytes of a pass for any text: fixed bytes with the text lines of the
// labels between them, read as they are when the pass is sent. Made again
// only when the icon or the print style changes, so a list of labels costs
// little more than the copying of its bytes.
class CopyPattern {
public:
    using Line = ShortString<LABEL_TYPE::LINE_WIDTH>;
    void clear() {
        fixed_.clear();
        slots_.clear();
    }
    CopyPattern& operator+=(std::string_view bytes) {
        fixed_ += bytes;
        return *this;
    }
    CopyPattern& operator+=(char byte) {
        fixed_ += byte;
        return *this;
    }
    // Here goes the text `line` holds when the pass is sent.
    CopyPattern& operator+=(const Line& line) {
        slots_.push_back({fixed_.size(), &line});
        return *this;
    }
    void send(BIOSPRT& out) const;

private:
    struct Slot {
        std::size_t at;  // in fixed_
        const Line* line;
    };
    std::string fixed_;
    std::vector<Slot> slots_;
};

// The copy loop: prologue, then while copies remain and no key is waiting,
// the progress display (when PRINT_ALL) and one pass; then the epilogue.
void PRINT_LABELS(Renderer& renderer, const Job& job, BIOSPRT& out, Console& console);

// Printer graphics made from an icon, kept for the last two icons met: an
// address list prints the same icon (or two, side by side) label after
// label, and making the graphics costs more than sending them.
template <class Graphics>
class IconMemo {
public:
    // The graphics of `icon`, made by make(icon) when they are not kept.
    // The graphics of the icon asked for just before stay valid too.
    template <class Make>
    const Graphics& get(const ICON_TYPE& icon, Make make) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] && entries_[i]->icon.bytes == icon.bytes) {
                next_ = 1 - i;
                return entries_[i]->graphics;
            }
        }
        const std::size_t slot = next_;
        entries_[slot].emplace(Entry{icon, make(icon)});
        next_ = 1 - slot;
        return entries_[slot]->graphics;
    }

private:
    struct Entry {
        ICON_TYPE icon;
        Graphics graphics;
    };
    std::array<std::optional<Entry>, 2> entries_;
    std::size_t next_ = 0;
};

// The style string for FONT 0 to 4, and the last entry for every other value.
using StyleTable = std::array<std::string_view, 6>;
constexpr std::string_view style_for(const StyleTable& table, Byte FONT) { return table[FONT < 5 ? FONT : 5]; }

// What a label's pattern is made of besides its icon's dots and its text:
// the style FONT picks, whether it has an icon and whether it prints text.
struct PatternKey {
    std::string_view style;
    bool icon = false;
    bool text = false;
    static PatternKey of(const StyleTable& styles, const Job& job) { return {style_for(styles, job.THELABEL.FONT), job.has_icon(), job.PRINT_ALL}; }
    bool operator==(const PatternKey&) const = default;
};

// The renderer of a profile; nullptr when there is no profile of that name.
std::unique_ptr<Renderer> make_escp_renderer(std::string_view profile, const Job& job);
// Two across, `right` is the label on the right.
std::unique_ptr<Renderer> make_pcl_renderer(std::string_view profile, const Job& job, const Job& right);
std::unique_ptr<Renderer> make_escs_renderer(const Job& job);

}  // namespace tg
