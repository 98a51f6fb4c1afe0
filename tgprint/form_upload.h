// A form posted with a file (multipart/form-data), read as it arrives: the
// file goes straight into a file of the server's, the other fields into
// memory. PAPPL's own form reader keeps the whole body in memory and stops
// at 2 MB; address lists are larger.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>
#include <string_view>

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

// The body taken apart as it arrives, in pieces of any size: parts parted by
// the boundary, each with its headers, then its bytes. The part named
// `file_field` is written to `fd`.
class MultipartReader {
public:
    MultipartReader(std::string boundary, const char* file_field, int fd, UploadedForm& form);
    // The bytes that came next; what was wrong with the form, or nothing.
    std::optional<std::string> feed(std::string_view bytes);
    // Whether the last part has ended.
    bool ended() const { return state_ == State::Done; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, Done };
    enum class Target { None, Field, File };
    std::optional<std::string> next_step();
    bool ends_delimiter(std::size_t at) const;
    void start_part(std::string_view headers);
    std::optional<std::string> keep(std::string_view bytes);
    std::optional<std::string> end_part();

    const std::string delimiter_;
    const std::string file_field_;
    const int fd_;
    UploadedForm& form_;
    // A delimiter begins with CR LF, which the first one lacks.
    std::string pending_ = "\r\n";
    State state_ = State::Preamble;
    Target target_ = Target::None;
    std::string name_, value_;
};

// Reads the posted body, whose length the caller has checked; the part named
// `file_field` is written to `fd`. Nothing when the form was read whole;
// otherwise what was wrong with it, for the person who sent it.
std::optional<std::string> read_uploaded_form(pappl_client_t* client, const char* file_field, int fd, UploadedForm& form);

}  // namespace tg
