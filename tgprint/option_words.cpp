/*
 * Reads option values and the words inside them: a named option with a fallback, yes/no words,
 * whole numbers within bounds, and comma-separated lists.
 */
#include "tgprint/option_words.h"

#include <algorithm>

#include <strings.h>

#include <cerrno>
#include <cstdlib>

namespace tg {

std::string option_value(int num_options, cups_option_t* options, const char* name, const std::string& otherwise) {
    const char* value = cupsGetOption(name, num_options, options);
    // An option given as an empty string falls back to `otherwise`, just as a missing one does.
    return value && *value ? value : otherwise;
}

std::optional<bool> yes_no_word(const std::string& text) {
    for (const char* word : {"yes", "true", "on", "1"}) {
        if (strcasecmp(text.c_str(), word) == 0) return true;
    }
    for (const char* word : {"no", "false", "off", "0"}) {
        if (strcasecmp(text.c_str(), word) == 0) return false;
    }
    return std::nullopt;
}

std::optional<long> whole_number(const std::string& text, long low, long high) {
    char* end = nullptr;
    // errno is cleared first so that an out-of-range error seen afterwards comes from this strtol
    // call alone.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

std::vector<std::string> comma_words(const std::string& list) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < list.size()) {
        // With no comma left, find returns npos, and the clamp to size takes the last word. For
        // example, "a,,b" gives "a" and "b".
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) words.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

}  // namespace tg
