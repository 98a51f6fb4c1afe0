// The printer dialects the drivers speak; tgview draws each of them.
#pragma once

#include <optional>
#include <string_view>

namespace tg {

enum class Dialect { Escp, Pcl, Escs };

// escp, pcl, escs: the names tgview's --dialect takes.
constexpr std::string_view dialect_name(Dialect d) {
    switch (d) {
        case Dialect::Escp: return "escp";
        case Dialect::Pcl: return "pcl";
        case Dialect::Escs: return "escs";
    }
    return "";
}

constexpr std::optional<Dialect> dialect_named(std::string_view name) {
    for (const Dialect d : {Dialect::Escp, Dialect::Pcl, Dialect::Escs}) {
        if (dialect_name(d) == name) return d;
    }
    return std::nullopt;
}

}  // namespace tg
