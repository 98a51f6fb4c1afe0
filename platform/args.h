// The command line as DOS counts it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tg {

// The arguments after the program name. An element counts only if it holds a
// character above the blank; it keeps any blanks inside it, since the shell
// has already split the line (file names with spaces work).
std::vector<std::string> dos_arguments(int argc, char** argv);

// The letter an option word stands for: its first character above the
// blank, in capitals (a blank the shell kept, as in " t", is passed over as
// DOS would have); 0 for a word without one.
char option_letter(std::string_view word);

}  // namespace tg
