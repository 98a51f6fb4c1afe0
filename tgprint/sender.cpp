/*
 * Gives the numeric peer address of a client or an HTTP connection, or an empty string when there
 * is none.
 */
#include "tgprint/sender.h"

namespace tg {

std::string client_address(pappl_client_t* client) { return peer_address(client ? papplClientGetHTTP(client) : nullptr); }

std::string peer_address(http_t* http) {
    http_addr_t* address = http ? httpGetAddress(http) : nullptr;
    if (!address) return {};
    char text[256] = "";
    httpAddrString(address, text, sizeof text);
    return text;
}

}  // namespace tg
