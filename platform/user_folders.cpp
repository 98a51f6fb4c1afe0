#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tg {

std::string user_folder(const char* variable, const char* below_home, const char* program) {
    const char* set = std::getenv(variable);
    if (set && *set == '/') return std::string(set) + "/" + program;
    // Never a shared folder such as /tmp, where another user could have made
    // the path first.
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        const passwd* account = ::getpwuid(::getuid());
        home = account && account->pw_dir && *account->pw_dir == '/' ? account->pw_dir : "/";
    }
    return std::string(home) + below_home + "/" + program;
}

}  // namespace tg
