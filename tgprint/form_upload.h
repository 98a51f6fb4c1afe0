// A form posted with a file (multipart/form-data), read as it arrives: the
// file goes straight into a file of the server's, the other fields into
// memory. PAPPL's own form reader keeps the whole body in memory and stops
// at 2 MB; address lists are larger.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace tg {

struct UploadedForm {
    int num = 0;
    cups_option_t* fields = nullptr;  // the fields but the file, by name
    std::string file_name;            // as the browser names the file; "" when none was chosen
    long file_bytes = 0;
    UploadedForm() = default;
    UploadedForm(const UploadedForm&) = delete;
    UploadedForm& operator=(const UploadedForm&) = delete;
    ~UploadedForm() { cupsFreeOptions(num, fields); }
};

// Reads the posted body of at most `limit` bytes; the part named `file_field`
// is written to `fd`. Nothing when the form was read whole; otherwise what
// was wrong with it, for the person who sent it.
std::optional<std::string> read_uploaded_form(pappl_client_t* client, long limit, const char* file_field, int fd, UploadedForm& form);

}  // namespace tg
