// What tgprint's own web pages share.
#pragma once

#include <pappl/pappl.h>
#include <strings.h>

namespace tg {

// What a page returns once its answer is sent: whether PAPPL reads the
// client's next request on the connection. A browser keeps it open; a client
// that asked to close it has it closed instead of held until it times out.
// Asked before the page answers, which clears the request's fields.
inline bool keeps_connection(pappl_client_t* client) {
    const char* connection = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONNECTION);
    return !connection || strcasecmp(connection, "close") != 0;
}

// The web pages' style sheet, with the machine's own fonts, at /style.css.
void serve_own_style_sheet(pappl_system_t* system);

}  // namespace tg
