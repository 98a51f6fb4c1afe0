// The door every request of a tgprint server passes: its Host, its page or
// operation by the request table, its sender, its texts cleaned.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <string>
#include <vector>

namespace tg {

// Puts the door in front of `system`'s requests. `names`: more host names
// the server answers to, besides its own and localhost. Returns false, with
// the reason, when the door could not be put in place, so that the server
// does not start without it.
bool guard_every_request(pappl_system_t* system, const std::vector<std::string>& names, std::string& why);

// Runs `work`, which may take the framework's system lock and then a
// printer's, where no upload cut short can be taking them the other way
// round. Not from the framework's main loop while it holds the system's
// lock (its timers): the work would wait for ever.
void in_framework_order(const std::function<void()>& work);

// The same where the framework's system lock may be held already (its
// timers): `work` is done only if no upload cut short is in its turn, and
// whether it was done is returned.
bool if_in_framework_order(const std::function<void()>& work);

// The job attribute that records the address a job came from.
inline constexpr const char* SENDER_ADDRESS = "tagwell-sender-address";

}  // namespace tg
