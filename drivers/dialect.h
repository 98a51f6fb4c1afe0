// The printer dialects the drivers speak, and how a stream of each begins;
// tgview draws each of them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tg {

enum class Dialect { Escp, Pcl, Escs };

struct DialectSpec {
    Dialect dialect;
    std::string_view name;                     // as tgview's --dialect takes it
    std::array<std::string_view, 4> openings;  // the commands its streams begin with ("": none more)
};

// In the order a stream's beginning is matched against them: PCL's openings
// are ESC/P commands too, and could begin an ESC/P stream from elsewhere.
inline constexpr std::array<DialectSpec, 3> DIALECTS = {{
    // Raster resolution, reset, page and font commands.
    {Dialect::Pcl, "pcl", {"\033*", "\033E", "\033&", "\033("}},
    // Condensed on, then ESC " (the counted-graphics driver's prologue).
    {Dialect::Escs, "escs", {"\017\033\"", "", "", ""}},
    // A reset, a master select or condensed off.
    {Dialect::Escp, "escp", {"\033@", "\033!", "\033\022", ""}},
}};

constexpr const DialectSpec& dialect_spec(Dialect d) {
    for (const auto& row : DIALECTS) {
        if (row.dialect == d) return row;
    }
    return DIALECTS.front();
}

// escp, pcl, escs: the names tgview's --dialect takes.
constexpr std::string_view dialect_name(Dialect d) { return dialect_spec(d).name; }

constexpr std::optional<Dialect> dialect_named(std::string_view name) {
    for (const auto& row : DIALECTS) {
        if (row.name == name) return row.dialect;
    }
    return std::nullopt;
}

// The dialect whose opening `start` begins with; none when no opening fits.
constexpr std::optional<Dialect> dialect_of_opening(std::string_view start) {
    for (const auto& row : DIALECTS) {
        for (const auto opening : row.openings) {
            if (!opening.empty() && start.starts_with(opening)) return row.dialect;
        }
    }
    return std::nullopt;
}

}  // namespace tg
