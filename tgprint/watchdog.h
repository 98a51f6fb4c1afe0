// The server's watchdog: a main loop that stopped answering, or a server
// that does not end after SIGTERM, ends the process, so that its supervisor
// starts it again.
#pragma once

#include <pappl/pappl.h>

namespace tg {

// Whether the server has been asked to end (SIGTERM).
bool server_asked_to_end();

// Starts watching `system`'s main loop; call before it runs.
void watch_main_loop(pappl_system_t* system);

}  // namespace tg
