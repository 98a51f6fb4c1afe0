#include "view/view_stream.h"

namespace tg {

bool StreamReader::refill() {
    if (!file_) return false;
    // What is still unread stays in front of the new bytes.
    storage_.erase(0, at_);
    const std::size_t kept = storage_.size();
    storage_.resize(kept + CHUNK);
    const std::size_t got = file_->read_next(storage_.data() + kept, CHUNK);
    storage_.resize(kept + got);
    buffer_ = storage_;
    at_ = 0;
    read_ += got;
    if (read_ > max_bytes_) {
        throw InputLimit("the stream is longer than " + std::to_string(max_bytes_) + " bytes");
    }
    return got > 0;
}

std::string_view StreamReader::start() {
    if (file_ && read_ == 0) refill();
    return buffer_.substr(at_);
}

}  // namespace tg
