// The command line as DOS counts it.
#pragma once

#include <string>
#include <vector>

namespace tg {

// The arguments after the program name. An element counts only if it holds a
// character above the blank; it keeps any blanks inside it, since the shell
// has already split the line (file names with spaces work).
std::vector<std::string> dos_arguments(int argc, char** argv);

}  // namespace tg
