// Where a program keeps its files for the user who runs it.
#pragma once

#include <string>

namespace tg {

// The folder where `program` keeps a kind of its files for the user:
// $VARIABLE/program when VARIABLE holds an absolute path, else
// HOME/below_home/program (below_home as "/.local/state"). Without an
// absolute HOME, the account's home folder from the password database.
std::string user_folder(const char* variable, const char* below_home, const char* program);

}  // namespace tg
