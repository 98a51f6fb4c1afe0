// What a document is, from its first bytes, for documents sent without a
// format (application/octet-stream, or a plain `tgprint submit`).
#pragma once

#include <cstddef>
#include <string>

namespace tg {

// The MIME type that prints `header` (the first bytes of a document): a
// label driver's stream, a PNG or netpbm picture, vCard contacts, a CSV or
// tab-separated list, a plain-text list; nullptr for anything else.
const char* document_format_of(const unsigned char* header, std::size_t size);

// The same for a file; nullptr when it cannot be read or is none of them.
const char* document_format_of_file(const std::string& path);

}  // namespace tg
