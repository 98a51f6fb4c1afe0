// What the companion tools share on the command line: bounded numbers, one
// kind of usage error, the version, and one way of turning a failure into a
// message and an exit code.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tg {

// A mistake on the command line or in the input: exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// `text` as a whole number from `low` to `high`; else a UsageError naming
// the option and the range.
long bounded_number(std::string_view option, const char* text, long low, long high);

// What getopt_long's answer `c` (':' for an option without its value, '?'
// for an unknown one) says about `word`, as a UsageError that points to
// PROGRAM --help.
[[noreturn]] void option_mistake(std::string_view program, int c, const std::string& word);

// "NAME (Tagwell companion programs) VERSION" on standard output.
void print_version(std::string_view program);

// Runs `body` and returns its exit code; a failure becomes one line
// "PROGRAM: what went wrong" on standard error and its exit code: 2 for a
// UsageError, 1 for anything else.
int run_tool(std::string_view program, const std::function<int()>& body);

}  // namespace tg
