// The print page's form reader: a posted form taken apart as it arrives,
// whatever pieces the network cuts it into.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "fixtures.h"
#include "tgprint/form_upload.h"

using namespace tg;
using namespace tgtest;

namespace {

// wrong holds the first message feed returns. file is what the reader wrote to the upload file,
// and copies and lines are the two form fields, or empty when absent.
struct Read {
    std::optional<std::string> wrong;
    bool ended = false;
    std::string file, file_name, copies, lines;
};

// `body` fed to the reader `piece` bytes at a time.
Read read_in_pieces(const std::string& body, std::size_t piece, const TempDir& dir) {
    const std::string into = dir.file("upload");
    const int fd = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    UploadedForm form;
    // The boundary is "XyZ" and the file field is named "list". That field's contents go to fd,
    // and the other fields are collected in form.
    MultipartReader reader("XyZ", "list", fd, form);
    Read r;
    // Feeding stops at the first message. substr clamps the last piece when it is shorter than
    // piece.
    for (std::size_t at = 0; at < body.size() && !r.wrong; at += piece) r.wrong = reader.feed(std::string_view(body).substr(at, piece));
    ::close(fd);
    r.ended = reader.ended();
    r.file = dir.read("upload");
    r.file_name = form.file_name;
    for (auto [name, value] : {std::pair{"copies", &r.copies}, std::pair{"lines", &r.lines}}) {
        // cupsGetOption looks the name up in the form's option array and returns null if it is
        // missing, which leaves the string empty.
        if (const char* v = cupsGetOption(name, form.num, form.fields)) *value = v;
    }
    return r;
}

// The filename attribute is added only for a non-empty name, so part("list", "", "") looks like a
// plain field.
std::string part(const std::string& name, const std::string& content, const std::string& file_name = "") {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" + (file_name.empty() ? "" : "; filename=\"" + file_name + "\"") +
           "\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n";
}

}  // namespace

TEST(FormUpload, AFormReadsTheSameInPiecesOfAnySize) {
    TempDir dir;
    // A file whose bytes look like the start of a boundary, and end in CR LF.
    const std::string file = "Ann,1 High St\r\n--XyZ is not the end\r\n--Xy\r\nBob,\"x\"\r\n\r\n";
    // The preamble before the first boundary and the text after the closing one must be ignored.
    const std::string body = "preamble\r\n" + part("copies", "2") + part("list", file, "a b.csv") + part("lines", "{A}|{B}") + "--XyZ--\r\nafter";
    // Piece sizes of 1, 2, 7 and 9 cut the boundaries, the CR LF pairs and the false boundaries
    // inside the file at different places.
    for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(9), body.size()}) {
        SCOPED_TRACE(piece);
        const Read r = read_in_pieces(body, piece, dir);
        EXPECT_FALSE(r.wrong) << *r.wrong;
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.file, file);
        EXPECT_EQ(r.file_name, "a b.csv");
        EXPECT_EQ(r.copies, "2");
        EXPECT_EQ(r.lines, "{A}|{B}");
    }
}

TEST(FormUpload, FormsThatCannotBeReadSayWhy) {
    TempDir dir;
    struct Case {
        std::string body;
        const char* wrong;  // nullptr: read, but not ended
    } cases[] = {
        {part("copies", std::string(70 << 10, '1')) + "--XyZ--\r\n", "a field of the form is too long"},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"a\"" + std::string(9000, ' '), "a part of the form has too long a heading"},
        {part("list", "Ann\r\n", "a.csv"), nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const Read r = read_in_pieces(c.body, 100, dir);
        if (c.wrong) EXPECT_EQ(r.wrong.value_or(""), c.wrong);
        else EXPECT_FALSE(r.ended);
    }
    std::string many;
    // 65 small fields, fed in 4096-byte pieces, are one too many for the reader.
    for (int i = 0; i < 65; ++i) many += part("f" + std::to_string(i), "x");
    EXPECT_EQ(read_in_pieces(many + "--XyZ--\r\n", 4096, dir).wrong.value_or(""), "the form has too many fields");
    // No file chosen: an empty file part with no name.
    const Read none = read_in_pieces(part("list", "", "") + "--XyZ--\r\n", 5, dir);
    EXPECT_TRUE(none.ended);
    EXPECT_EQ(none.file_name, "");
}
