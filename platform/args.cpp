/*
 * Filters argv into DOS-style arguments and reads an option word's letter, passing over blanks and
 * control bytes.
 */
#include "platform/args.h"

#include <algorithm>

namespace tg {

std::vector<std::string> dos_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) > 32; })) {
            args.push_back(std::move(word));
        }
    }
    return args;
}

char option_letter(std::string_view word) {
    for (const char c : word) {
        // Only ASCII a to z are raised; for "/t" the letter is '/', the first byte above the
        // blank.
        if (static_cast<unsigned char>(c) > ' ') return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    return 0;
}

}  // namespace tg
