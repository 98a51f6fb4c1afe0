// The server's watchdog: a main loop that stopped answering, or a server
// that does not end after SIGTERM, ends the process, so that its supervisor
// starts it again.
#pragma once

#include <pappl/pappl.h>

namespace tg {

// Starts watching `system`'s main loop; call before it runs.
void watch_main_loop(pappl_system_t* system);

}  // namespace tg
