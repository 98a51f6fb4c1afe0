/*
 * Shared command-line plumbing for the tools: bounded_number and option_mistake throw UsageError,
 * and run_tool runs a tool's body, catching that and other failures and turning each into one line
 * on standard error and an exit code.
 */
#include "tools/cli.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "platform/dos_error.h"

namespace tg {

long bounded_number(std::string_view option, const char* text, long low, long high) {
    char* end = nullptr;
    // Cleared first so that an overflow reported by strtol through errno is told apart from one
    // left over.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // Refused: empty text, trailing characters as in "12x", overflow of long, and values outside
    // low..high; bounded_number("-n", "0", 1, 9) throws naming -n and "from 1 to 9".
    if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError(std::string(option) + " \"" + text + "\": give a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high));
    }
    return value;
}

void option_mistake(std::string_view program, int c, const std::string& word) {
    const char* what = c == ':' ? ": needs a value" : ": unknown option";
    throw UsageError(word + what + " (see " + std::string(program) + " --help)");
}

void print_version(std::string_view program) { std::cout << program << " (Tagwell companion programs) " << TG_VERSION << '\n'; }

int run_tool(std::string_view program, const std::function<int()>& body) {
    try {
        return body();
    } catch (const UsageError& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return EXIT_USAGE;
    } catch (const DosError& e) {
        // A DosError is told by its subject and reason rather than by what().
        std::cerr << program << ": " << e.subject << ": " << e.reason << '\n';
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << '\n';
        return EXIT_FAILED;
    }
}

}  // namespace tg
