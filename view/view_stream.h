// A printer stream read once from the front, as it comes: from memory, or
// from a file or pipe a buffer at a time, so that the whole input is never
// held.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "view/view_paper.h"

namespace tg {

// The input passed the most that may be read.
struct InputLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StreamReader {
public:
    explicit StreamReader(std::string_view stream) : buffer_(stream) {}
    StreamReader(ReadOnlyFile& file, std::uint64_t max_bytes) : file_(&file), max_bytes_(max_bytes) {}

    // The first bytes of the stream (up to 64 KB), which stay to be read.
    std::string_view start();

    bool next(unsigned char& c) {
        if (at_ == buffer_.size() && !refill()) return false;
        c = static_cast<unsigned char>(buffer_[at_++]);
        return true;
    }
    bool peek(unsigned char& c) {
        if (at_ == buffer_.size() && !refill()) return false;
        c = static_cast<unsigned char>(buffer_[at_]);
        return true;
    }
    // The next byte of a command; at the end of the stream, a warning that
    // the stream ends `where`.
    bool next(unsigned char& c, Warnings& warnings, const std::string& where) {
        if (next(c)) return true;
        warnings.add("the stream ends " + where);
        return false;
    }
    // Hands the next n bytes (fewer at the end) to `use`, a piece at a
    // time; false, with a warning, when the stream ends first.
    template <class Use>
    bool take(std::uint64_t n, Warnings& warnings, const std::string& what, Use use) {
        while (n > 0) {
            if (at_ == buffer_.size() && !refill()) {
                warnings.add(what + " beyond the end of the stream");
                return false;
            }
            const std::size_t piece = std::size_t(std::min<std::uint64_t>(n, buffer_.size() - at_));
            use(buffer_.substr(at_, piece));
            at_ += piece;
            n -= piece;
        }
        return true;
    }

private:
    bool refill();
    static constexpr std::size_t CHUNK = 1 << 16;
    ReadOnlyFile* file_ = nullptr;
    std::uint64_t max_bytes_ = 0;
    std::uint64_t read_ = 0;
    std::string storage_;
    std::string_view buffer_;
    std::size_t at_ = 0;
};

}  // namespace tg
