// The words and numbers that server options and label settings are written
// in, read the same way for both.
#pragma once

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

namespace tg {

// The value of option `name`, or `otherwise` when it is missing or empty.
std::string option_value(int num_options, cups_option_t* options, const char* name, const std::string& otherwise);

// true for yes, true, on and 1; false for no, false, off and 0, in any case;
// nothing for any other word.
std::optional<bool> yes_no_word(const std::string& text);

// `text` as a whole decimal number from `low` to `high`; nothing otherwise.
std::optional<long> whole_number(const std::string& text, long low, long high);

// The words of a comma-separated option value, empty ones left out.
std::vector<std::string> comma_words(const std::string& list);

}  // namespace tg
