// Text from a client, made safe before the framework sees or stores it.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tg {

// `text` without control characters (line feeds, tabs, escapes, DEL, the C1
// codes) and invalid UTF-8, cut at a character's end to at most `max_bytes`.
std::string clean_text(std::string_view text, std::size_t max_bytes = 255);

// `text` made safe in HTML text and in a quoted attribute value.
std::string html_escaped(std::string_view text);

// Every text value of `request` (names, keywords, URIs, text, its
// attributes in every group) cleaned as clean_text does, in place.
void clean_request_texts(ipp_t* request);

}  // namespace tg
