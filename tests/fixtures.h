// Jobs, icons and rendering for tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "drivers/frame.h"
#include "run_program.h"
#include "shared/icon_packing.h"

namespace tgtest {

using tg::Byte;
using tg::ICON_TYPE;
using tg::Job;

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

inline std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

inline ICON_TYPE icon_with(std::initializer_list<std::pair<int, int>> pixels) {
    ICON_TYPE icon;
    for (auto [X, Y] : pixels) icon(X, Y) = 1;
    return icon;
}

inline ICON_TYPE all_black_icon() {
    ICON_TYPE icon;
    icon.bytes.fill(1);
    return icon;
}

// A random icon whose set pixels hold assorted non-zero values.
inline ICON_TYPE random_icon(unsigned seed) {
    ICON_TYPE icon;
    for (auto& b : icon.bytes) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 16) & 1 ? Byte((seed >> 8) | 1) : 0;
    }
    return icon;
}

struct JobSpec {
    int copies = 1;
    bool print_all = true;
    bool with_icon = true;
    ICON_TYPE icon = all_black_icon();
    Byte font = 0;
    int across = 1;
    char port = '0';
    std::vector<std::string> lines = {"Ann Example", "12 High Street", "Springfield", "", "ZZ9 9ZZ", "Line six"};
};

inline Job make_job(const JobSpec& s) {
    Job job;
    job.CNF.PORT = s.port;
    job.CNF.NUM_LABS = std::int16_t(s.copies);
    job.CNF.LABELS_ACROSS = Byte(s.across);
    job.CNF.PRINT_ALL = s.print_all;
    job.NUM_LABELS = job.CNF.NUM_LABS;
    job.PRINT_ALL = s.print_all;
    if (!s.print_all) return job;  // the frame leaves label and icon all zero
    job.THELABEL.FONT = s.font;
    for (std::size_t n = 0; n < s.lines.size() && n < 6; ++n) job.THELABEL.ADDRESS[n].assign(s.lines[n]);
    if (s.with_icon) {
        job.THELABEL.ICON.assign("TEST");
        job.ICON = s.icon;
    }
    return job;
}

inline int text_length(const JobSpec& s) {
    int L = 0;
    for (const auto& line : s.lines) L += int(line.size());
    return L;
}

// A console that reports a key after `key_after` copies and records the
// progress displays.
struct ScriptedConsole : tg::Console {
    int key_after = -1;
    int tests = 0;
    std::vector<std::string> shown;
    bool key_waiting() override { return key_after >= 0 && tests++ >= key_after; }
    void show_progress(int copy, int total) override { shown.push_back(tg::progress_text(copy, total)); }
};

struct Rendered {
    std::string lpt1, lpt2;
    std::vector<std::string> progress;
};

inline Rendered render(const std::string& driver, const Job& job, int key_after = -1) {
    auto lpt1 = std::make_unique<tg::MemoryPort>();
    auto lpt2 = std::make_unique<tg::MemoryPort>();
    auto* p1 = lpt1.get();
    auto* p2 = lpt2.get();
    tg::BIOSPRT out(std::move(lpt1), std::move(lpt2));
    out.PRINTER_NUMBER = job.CNF.PORT == '1' ? 1 : 0;
    ScriptedConsole console;
    console.key_after = key_after;
    auto renderer = tg::make_renderer(*tg::find_driver(driver), job);
    tg::PRINT_LABELS(*renderer, job, out, console);
    out.close();
    return {p1->received, p2->received, console.shown};
}

// A program run in `dir`, as a user there would run it.
inline RunResult run_in(const TempDir& dir, const std::string& program, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return run_program(program, args, o);
}

// The icon as a packed .ICN file holds it.
inline std::string packed_icon_file(const ICON_TYPE& icon) {
    tg::PACKED_ICON_TYPE p;
    tg::PACK_ICON(icon, p);
    return p.encode();
}

// The icon as a 50 x 50 PBM picture (P4), pixel (x, y) from icon pixel (x + 1, y + 1).
inline std::string icon_as_pbm(const ICON_TYPE& icon) {
    std::string pbm = "P4\n50 50\n";
    for (int Y = 1; Y <= 50; ++Y) {
        std::string row(7, '\0');
        for (int X = 1; X <= 50; ++X)
            if (icon.is_set(X, Y)) row[std::size_t((X - 1) / 8)] = char(row[std::size_t((X - 1) / 8)] | (0x80 >> ((X - 1) % 8)));
        pbm += row;
    }
    return pbm;
}

inline std::string render_bytes(const std::string& driver, const JobSpec& job) { return render(driver, make_job(job)).lpt1; }

// The job files as the label program writes them.
inline void write_job_files(const TempDir& dir, const JobSpec& s) {
    const Job job = make_job(s);
    dir.write("TG.CFG", job.CNF.encode());
    if (s.print_all) dir.write("LABEL.TMP", job.THELABEL.encode());
    if (s.print_all && s.with_icon) dir.write("ICON.TMP", job.ICON.encode());
}

// "Runtime error NNN at SSSS:OOOO." and CR LF, exit code NNN, and one line
// on standard error that says why.
inline void expect_run_error_report(const RunResult& r, int number) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)"))) << r.out;
    EXPECT_EQ(std::stoi(m[1]), number);
    EXPECT_EQ(r.exit_code, number);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace tgtest
