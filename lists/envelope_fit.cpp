#include "lists/envelope_fit.h"

#include <algorithm>

namespace tg {

namespace {

const char* part_name(LinePart p) {
    switch (p) {
        case LinePart::Name: return "name";
        case LinePart::Organisation: return "organisation";
        case LinePart::Street: return "street";
        case LinePart::Town: return "town line";
        case LinePart::Country: return "country";
        case LinePart::Other: break;
    }
    return "line";
}

// The byte where the first `n` characters end.
std::size_t bytes_of_characters(std::string_view s, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == n) break;
    }
    return at;
}

// Where a line of at most `width` characters can end at a blank in `s`:
// the last blank within reach; npos when there is none.
std::size_t last_blank_within(std::string_view s, std::size_t width) {
    const std::size_t reach = bytes_of_characters(s, width);
    if (reach < s.size() && s[reach] == ' ') return reach;
    const std::size_t blank = s.substr(0, reach).rfind(' ');
    return blank == 0 ? std::string_view::npos : blank;
}

// Joins neighbouring street lines with ", ", from the first, while there
// are too many lines; only where the joined line fits `width`, unless
// `any_width`. One pass, each line moved once: a record may hold many.
bool join_streets(std::vector<MadeLine>& lines, std::size_t& count, std::size_t most_lines, std::size_t width, bool any_width) {
    std::size_t excess = count - most_lines, last_width = 0;
    std::vector<MadeLine> kept;
    kept.reserve(count);
    for (MadeLine& line : lines) {
        const std::size_t w = characters(line.text);
        if (excess > 0 && !kept.empty() && kept.back().part == LinePart::Street && line.part == LinePart::Street &&
            (any_width || last_width + 2 + w <= width)) {
            kept.back().text += ", " + line.text;
            last_width += 2 + w;
            --excess;
            continue;
        }
        kept.push_back(std::move(line));
        last_width = w;
    }
    const bool joined = kept.size() < count;
    lines = std::move(kept);
    count = lines.size();
    return joined;
}

// A name's middle names as initials ("Anna M. T. Habsburg"), from the
// first, until it fits.
bool initials(std::string& name, std::size_t width) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t blank = std::min(name.find(' ', at), name.size());
        if (blank > at) words.push_back(name.substr(at, blank - at));
        at = blank + 1;
    }
    bool changed = false;
    for (std::size_t i = 1; i + 1 < words.size() && characters(name) > width; ++i) {
        if (words[i].size() <= 2) continue;
        words[i] = words[i].substr(0, bytes_of_characters(words[i], 1)) + ".";
        name.clear();
        for (const auto& w : words) name += (name.empty() ? "" : " ") + w;
        changed = true;
    }
    return changed;
}

// Shortens a line to `width` characters at a word's end where it can.
void shorten(std::string& text, std::size_t width) {
    const std::size_t blank = last_blank_within(text, width);
    text.resize(blank != std::string::npos ? blank : bytes_of_characters(text, width));
    while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.pop_back();
}

}  // namespace

std::size_t characters(std::string_view utf8) {
    return std::size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string fit_to_label(std::vector<MadeLine>& lines, std::size_t& count, std::size_t most_lines, std::size_t width) {
    std::vector<std::string> done;
    lines.resize(count);
    if (count > most_lines && join_streets(lines, count, most_lines, width, false)) done.push_back("street parts joined");
    if (count > most_lines && join_streets(lines, count, most_lines, width, true)) done.push_back("street parts joined on one long line");
    if (count > most_lines) {
        const auto organisation = std::find_if(lines.begin(), lines.end(), [](const MadeLine& l) { return l.part == LinePart::Organisation; });
        if (organisation != lines.end() && organisation != lines.begin()) {
            lines.erase(organisation), --count;
            done.push_back("organisation left out");
        }
    }
    if (count > most_lines) {
        // What is left over is street: the name, the town and the country stay.
        const std::size_t excess = count - most_lines;
        done.push_back(std::to_string(excess) + " line" + (excess == 1 ? "" : "s") + " before the town left out");
        const auto town = std::find_if(lines.begin() + 1, lines.end(), [](const MadeLine& l) { return l.part == LinePart::Town; });
        const std::size_t t = town == lines.end() ? count - 1 : std::size_t(town - lines.begin());
        const std::size_t from = t > excess ? t - excess : 1;
        lines.erase(lines.begin() + std::ptrdiff_t(from), lines.begin() + std::ptrdiff_t(std::max(from, std::min(from + excess, t))));
        count = lines.size();
        if (count > most_lines) lines.resize(count = most_lines);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string& text = lines[i].text;
        if (characters(text) <= width) continue;
        const std::string what = part_name(lines[i].part);
        const std::size_t blank = last_blank_within(text, width);
        if (count < most_lines && blank != std::string::npos && characters(text) - characters(text.substr(0, blank)) - 1 <= width) {
            MadeLine rest = lines[i];
            rest.text = text.substr(blank + 1);
            text.resize(blank);
            lines.insert(lines.begin() + std::ptrdiff_t(i) + 1, std::move(rest));
            ++count, ++i;
            done.push_back(what + " broken at a word");
            continue;
        }
        if (lines[i].part == LinePart::Name && initials(text, width) && characters(text) <= width) {
            done.push_back("middle names as initials");
            continue;
        }
        shorten(text, width);
        done.push_back(what + " shortened");
    }
    std::string said;
    for (const auto& d : done) said += (said.empty() ? "" : ", ") + d;
    return said;
}

}  // namespace tg
