/*
 * Reads a multipart/form-data body from a PAPPL client in pieces, so a large file never has to sit
 * in memory whole. read_uploaded_form checks the Content-Type, reads exactly the declared length
 * and hands each piece to MultipartReader::feed. feed appends the piece to pending_ and steps a
 * state machine: Preamble, then AfterDelimiter, Headers and Data for each part, until the closing
 * delimiter sets Done. start_part uses a part's Content-Disposition to choose where its bytes go:
 * the named file field is written to the descriptor, and other fields gather in value_ and join
 * form.fields when the part ends. The first error message stops the reading.
 */
#include "tgprint/form_upload.h"

#include <strings.h>
#include <unistd.h>

#include <string_view>

namespace tg {

namespace {

// Small fields are all a form of ours has besides its file.
constexpr std::size_t FIELD_BYTES = 64 << 10;
// end_part refuses a new field once the form already holds this many.
constexpr int FIELDS = 64;
// The Headers step gives up when more than this many bytes are pending with no blank line yet.
constexpr std::size_t HEADER_BYTES = 8 << 10;

// A parameter of a header line (name="x"), unquoted; "" when it has none.
std::string parameter(std::string_view line, std::string_view name) {
    // A hit counts only at the line's start or after a space, semicolon or tab. So in form-data;
    // filename="a"; name="b", the search for name passes over the hit inside filename, which
    // follows an e, and the second hit gives b.
    for (std::size_t at = 0; (at = line.find(name, at)) != std::string_view::npos; at += name.size()) {
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != ';' && line[at - 1] != '\t') continue;
        std::string_view rest = line.substr(at + name.size());
        // A hit not followed by '=' is a word elsewhere in the line, so the search goes on.
        if (!rest.starts_with('=')) continue;
        rest.remove_prefix(1);
        // Without a closing quote, find gives npos, and the rest of the line is taken.
        if (rest.starts_with('"')) return std::string(rest.substr(1, rest.find('"', 1) - 1));
        return std::string(rest.substr(0, rest.find_first_of("; \t\r\n")));
    }
    return {};
}

}  // namespace

// Each delimiter is CR LF, two dashes and the boundary. pending_ starts with CR LF, so a body that
// opens directly with the first boundary matches the same search.
MultipartReader::MultipartReader(std::string boundary, const char* file_field, int fd, UploadedForm& form)
    : delimiter_("\r\n--" + std::move(boundary)), file_field_(file_field), fd_(fd), form_(form) {}

// Callers make sure two bytes exist at at. CR LF marks a part boundary, and two dashes mark the
// closing one.
bool MultipartReader::ends_delimiter(std::size_t at) const {
    return pending_.compare(at, 2, "\r\n") == 0 || pending_.compare(at, 2, "--") == 0;
}

std::optional<std::string> MultipartReader::feed(std::string_view bytes) {
    pending_.append(bytes);
    // An empty result means a step made progress, so another one runs. Nothing means more bytes
    // are needed, and a non-empty string is an error that ends feeding.
    while (auto step = next_step()) {
        if (!step->empty()) return step;
    }
    return std::nullopt;
}

// Takes the next piece of the pending bytes: "" when it did, nothing
// when more bytes are needed, else what is wrong.
std::optional<std::string> MultipartReader::next_step() {
    switch (state_) {
        case State::Preamble:
        case State::Data: {
            // A delimiter is followed by CR LF, or by "--" after the last
            // part; else its bytes are the part's own.
            std::size_t at = pending_.find(delimiter_);
            // A match followed by two bytes that are neither CR LF nor "--" is part data that only
            // looks like a delimiter, so the search moves on. A match with fewer than two bytes
            // after it stops the loop and waits.
            while (at != std::string::npos && at + delimiter_.size() + 2 <= pending_.size() && !ends_delimiter(at + delimiter_.size())) {
                at = pending_.find(delimiter_, at + 1);
            }
            // Bytes that may begin a delimiter wait for the next ones.
            const std::size_t take = at != std::string::npos                 ? at
                                     : pending_.size() >= delimiter_.size() ? pending_.size() - delimiter_.size() + 1
                                                                            : 0;
            // In Preamble keep stores nothing, so bytes before the first delimiter are dropped.
            if (auto wrong = keep(std::string_view(pending_).substr(0, take))) return wrong;
            pending_.erase(0, take);
            // The found delimiter now starts pending_; until the two bytes after it arrive, the
            // step waits.
            if (at == std::string::npos || delimiter_.size() + 2 > pending_.size()) return std::nullopt;
            pending_.erase(0, delimiter_.size());
            // end_part must run while state_ is still Data, because it records only a field whose
            // bytes have just ended. From Preamble it does nothing.
            if (auto wrong = end_part()) return wrong;
            state_ = State::AfterDelimiter;
            return "";
        }
        case State::AfterDelimiter:
            // At least two bytes are here, either CR LF or "--", as the search above ensured; "--"
            // closes the form.
            state_ = pending_.starts_with("--") ? State::Done : State::Headers;
            pending_.erase(0, 2);
            return "";
        case State::Headers: {
            const std::size_t end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) return pending_.size() > HEADER_BYTES ? std::optional<std::string>("a part of the form has too long a heading") : std::nullopt;
            start_part(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 4);
            state_ = State::Data;
            return "";
        }
        case State::Done: pending_.clear(); return std::nullopt;
    }
    return std::nullopt;
}

void MultipartReader::start_part(std::string_view headers) {
    std::string disposition;
    // Lines are split at CR LF, and the last line is taken without one. For "A\r\nB" the lines are
    // A and B; then from becomes 6 and the loop ends. A later Content-Disposition line replaces an
    // earlier one.
    for (std::size_t from = 0; from <= headers.size();) {
        const std::size_t end = std::min(headers.find("\r\n", from), headers.size());
        const std::string_view line = headers.substr(from, end - from);
        // The header name is compared without regard to case.
        if (line.size() > 20 && strncasecmp(line.data(), "Content-Disposition:", 20) == 0) disposition = line;
        from = end + 2;
    }
    // A part with no Content-Disposition gets the name "", since parameter finds nothing in an
    // empty line.
    name_ = parameter(disposition, "name");
    value_.clear();
    target_ = Target::Field;
    if (name_ == file_field_) {
        form_.file_name = parameter(disposition, "filename");
        // A file field with an empty filename gets Target::None: its bytes are skipped, and it is
        // not listed as a field.
        target_ = form_.file_name.empty() ? Target::None : Target::File;
    }
}

std::optional<std::string> MultipartReader::keep(std::string_view bytes) {
    if (state_ != State::Data || bytes.empty()) return std::nullopt;
    if (target_ == Target::Field) {
        if (value_.size() + bytes.size() > FIELD_BYTES) return "a field of the form is too long";
        value_.append(bytes);
    } else if (target_ == Target::File) {
        // write may take fewer bytes than offered, so it is called until the whole piece is
        // written. A zero or failed write ends the upload with an error.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return std::string("the server has no room for the file");
            done += std::size_t(n);
        }
        form_.file_bytes += long(bytes.size());
    }
    return std::nullopt;
}

std::optional<std::string> MultipartReader::end_part() {
    // Only field parts are recorded; file parts and skipped parts are not.
    if (state_ != State::Data || target_ != Target::Field) return std::nullopt;
    if (form_.num >= FIELDS) return "the form has too many fields";
    // cupsAddOption returns the new count; a name already present has its value replaced.
    form_.num = cupsAddOption(name_.c_str(), value_.c_str(), form_.num, &form_.fields);
    return std::nullopt;
}

std::optional<std::string> read_uploaded_form(pappl_client_t* client, const char* file_field, int fd, UploadedForm& form) {
    http_t* http = papplClientGetHTTP(client);
    const std::string type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    const std::string boundary = parameter(type, "boundary");
    if (!type.starts_with("multipart/form-data") || boundary.empty() || boundary.size() > 200) return "the form was not sent as a form with a file";
    const off_t length = httpGetLength2(http);
    // A negative length is refused, since the loop below reads exactly the declared length.
    if (length < 0) return "the form came without its length";
    MultipartReader reader(boundary, file_field, fd, form);
    char buffer[1 << 16];
    off_t done = 0;
    while (done < length) {
        // Never asking for more than remains leaves the connection's next request unread.
        const ssize_t n = httpRead2(http, buffer, std::size_t(std::min<off_t>(sizeof buffer, length - done)));
        if (n <= 0) return "the upload broke off";
        done += n;
        if (auto wrong = reader.feed(std::string_view(buffer, std::size_t(n)))) return wrong;
    }
    // A body that reaches its length without the closing delimiter is refused. Fields and file
    // bytes already kept stay in the form.
    if (!reader.ended()) return "the form ended before its last part";
    return std::nullopt;
}

}  // namespace tg
