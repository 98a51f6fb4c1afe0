#include "tgprint/sender.h"

namespace tg {

std::string client_address(pappl_client_t* client) {
    http_t* http = client ? papplClientGetHTTP(client) : nullptr;
    http_addr_t* address = http ? httpGetAddress(http) : nullptr;
    if (!address) return {};
    char text[256] = "";
    httpAddrString(address, text, sizeof text);
    return text;
}

}  // namespace tg
