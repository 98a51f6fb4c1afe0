// A contact's lines fitted to a label the way a person addresses an
// envelope that is too small: street parts joined, a long line broken at a
// word where a line is free, else shortened (a name's middle names to
// initials first).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lists/list_layout.h"

namespace tg {

// Characters of UTF-8 text, as a label line counts them.
std::size_t characters(std::string_view utf8);

// Fits the first `count` of `lines` within `most_lines` lines of `width`
// characters, changing `count`. Returns what was done, as a user reads it
// ("street parts joined, name shortened"); "" when the lines fitted.
std::string fit_to_label(std::vector<MadeLine>& lines, std::size_t& count, std::size_t most_lines, std::size_t width);

}  // namespace tg
