// Who sent a request, as far as the network can tell.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace tg {

// The numeric address of the client's end of the connection ("127.0.0.1",
// "fe80::1"); "" when it has none.
std::string client_address(pappl_client_t* client);
std::string peer_address(http_t* http);

}  // namespace tg
