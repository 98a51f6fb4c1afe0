// What the Print labels page costs the server and what one sender may take
// of it: previews of huge pictures in bounded memory, drafts shared fairly
// between browsers' machines, file names cleaned before they name jobs;
// and what guessing the password costs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pictures/picture.h"
#include "private_tgprint.h"
#include "tgprint/password.h"

using namespace tgtest;

namespace {

// A picture of `side` x `side` pixels of one grey: large, yet small on disk.
std::string one_grey_png(int side) {
    std::string png;
    tg::PngWriter writer(&png, side, side);
    const std::vector<std::uint8_t> row(std::size_t(side) * 3, 160);
    for (int y = 0; y < side; ++y) writer.write_row(row.data());
    writer.finish();
    return png;
}

// A browser on the machine at the loopback address `from` (127.0.0.x): the
// answer to its request to the server at 127.0.0.1, read to the end.
std::string ask_from(const std::string& from, int port, const std::string& method, const std::string& path, const std::string& body = "",
                     const std::string& content_type = MULTIPART) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, server{};
    source.sin_family = server.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(std::uint16_t(port));
    const timeval patience{300, 0};  // a stuck server fails the test, not hangs it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        const std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n" +
                                    (method == "POST" ? "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"
                                                      : std::string()) +
                                    "\r\n" + body;
        for (std::size_t done = 0; done < request.size();) {
            const ssize_t n = ::write(fd, request.data() + done, request.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return without_chunks(answer);
}

std::string draft_in(const std::string& page) {
    const std::string field = "name=\"draft\" value=\"";
    const std::size_t at = page.find(field);
    return at == std::string::npos ? "" : page.substr(at + field.size(), 32);
}

// The Print labels page of the printer "labels" as a browser at `from` uses it.
struct Browser {
    const PrivateTgprint& server;
    std::string from;
    std::string token = form_token_from();

    std::string form_token_from() const {
        const std::string page = ask_from(from, server.port(), "GET", "/labels/print");
        const std::string field = "name=\"session\" value=\"";
        const std::size_t at = page.find(field);
        return at == std::string::npos ? "" : page.substr(at + field.size(), page.find('"', at + field.size()) - at - field.size());
    }
    std::string post(std::vector<std::pair<std::string, std::string>> fields, const std::string& name, const std::string& content) const {
        fields.insert(fields.begin(), {"session", token});
        return ask_from(from, server.port(), "POST", "/labels/print", multipart_form(fields, "list", name, content));
    }
};

}  // namespace

// Four browsers preview a picture of 10,000 x 10,000 pixels at once: it is
// read no larger than the label needs, a row at a time, so the server grows
// by far less than the picture's 300 MB of pixels, and the preview shows.
TEST(TgprintBounds, PreviewsOfAHugePictureCostLittleMemory) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const std::string png = one_grey_png(10000);
    ASSERT_LT(png.size(), std::size_t(1) << 20);
    const Browser browser{server, "127.0.0.1"};
    ASSERT_FALSE(browser.token.empty());
    const long before = kilobytes(server.pid(), "VmHWM");
    std::vector<std::string> pages(4);
    std::vector<std::thread> previews;
    for (auto& page : pages) previews.emplace_back([&] { page = browser.post({}, "huge.png", png); });
    for (auto& t : previews) t.join();
    for (const auto& page : pages) {
        EXPECT_NE(page.find("1 label<"), std::string::npos) << page.substr(0, 2000);
        EXPECT_NE(page.find("<img src=\"data:image/png;base64,"), std::string::npos);
    }
    const long grown = kilobytes(server.pid(), "VmHWM") - before;
    EXPECT_LT(grown, 200 * 1024) << grown << " KB";
    std::cout << "four previews of a 10000 x 10000 picture: the server grew by " << grown / 1024 << " MB\n";
    // It prints, as a picture and as a label's icon, within the same bound.
    const std::string shown = browser.post({}, "huge.png", png);
    EXPECT_NE(browser.post({{"draft", draft_in(shown)}, {"action", "print"}}, "", "").find("Printing job 1."), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", 1, std::chrono::seconds(120)).state, "completed");
    EXPECT_FALSE(dir.read("out/labels.prn").empty());
    dir.write("huge.png", png);
    ASSERT_EQ(server.submit("labels", "huge.png", "image/png", "print-as-icon.test").exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", 2, std::chrono::seconds(120)).state, "completed");
    EXPECT_LT(kilobytes(server.pid(), "VmHWM") - before, 200 * 1024);
}

// A picture whose header claims an absurd size is refused with the reason,
// unread, and so is one in a format decoded whole past its budget; the
// server goes on.
TEST(TgprintBounds, PicturesOfAbsurdSizeAreRefusedUnread) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const auto le32 = [](unsigned long v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto be32 = [](unsigned long v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        return be32(data.size()) + typed + be32(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size())));
    };
    std::string pixels(1024, '\0');
    uLongf packed = compressBound(uLong(pixels.size()));
    std::string idat(packed, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(idat.data()), &packed, reinterpret_cast<const Bytef*>(pixels.data()), uLong(pixels.size())), Z_OK);
    idat.resize(packed);
    // A PNG of 60,000 x 60,000 pixels, and a BMP of 5,000 x 5,000, in their first bytes only.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(60000) + be32(60000) + std::string("\x08\x02\0\0\0", 5)) +
                            chunk("IDAT", idat) + chunk("IEND", "");
    const std::string bmp = "BM" + le32(54 + 1024) + le32(0) + le32(54) + le32(40) + le32(5000) + le32(5000) + std::string("\1\0\x18\0", 4) +
                            le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0) + pixels;
    const struct {
        const char* name;
        std::string content;
        const char* why;
    } cases[] = {
        {"claims.png", png, "60000 x 60000 pixels; pictures of at most 30000 pixels a side and 300 million pixels are read"},
        {"claims.bmp", bmp, "5000 x 5000 pixels; a BMP picture is decoded whole, and at most 8 million pixels are"},
    };
    const Browser browser{server, "127.0.0.1"};
    for (const auto& c : cases) {
        const std::string page = browser.post({}, c.name, c.content);
        EXPECT_NE(page.find(c.why), std::string::npos) << c.name << ": " << page.substr(std::min(page.size(), page.find("id=\"preview\"")));
    }
    EXPECT_NE(browser.post({}, "small.png", one_grey_png(40)).find("1 label<"), std::string::npos);
}

// Drafts are kept per browser's machine: machines uploading all they may
// take no place of another machine's draft (a machine's new draft takes
// its own oldest's place; once all places are taken, a new machine's is
// refused, busy), and a file's name reaches its job without its control
// characters.
TEST(TgprintBounds, DraftsAreSharedBetweenMachinesAndNamesCleaned) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const std::string list = "Ann Example,12 High Street\n";
    const Browser victim{server, "127.0.0.1"};
    const std::string mine = draft_in(victim.post({}, "mine\nAdminGroup wheel\n.csv", list));
    ASSERT_EQ(mine.size(), 32u);
    // Nine more machines: eight fill the store, the ninth finds it full.
    std::vector<std::string> refused;
    for (int machine = 2; machine <= 10; ++machine) {
        const Browser flood{server, "127.0.1." + std::to_string(machine)};
        ASSERT_FALSE(flood.token.empty());
        for (int upload = 0; upload < 5; ++upload) {
            const std::string page = flood.post({}, "flood.csv", list);
            if (draft_in(page).empty()) refused.push_back(page.substr(std::min(page.size(), page.find("id=\"preview\""))));
        }
    }
    ASSERT_EQ(refused.size(), 5u);
    for (const auto& page : refused) EXPECT_NE(page.find("busy"), std::string::npos) << page;
    // The victim's draft is still there, and prints under its cleaned name.
    EXPECT_NE(victim.post({{"draft", mine}}, "", "").find("1 label<"), std::string::npos);
    EXPECT_NE(victim.post({{"draft", mine}, {"action", "print"}}, "", "").find("Printing job 1."), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    dir.write("name.test", ipp_request("Job name", "Get-Job-Attributes", " ATTR integer job-id 1\n STATUS successful-ok\n DISPLAY job-name\n"));
    const RunResult name = server.ipptool("labels", "name.test", {"-t"});
    EXPECT_NE(name.out.find("job-name (nameWithoutLanguage) = mineAdminGroup wheel.csv\n"), std::string::npos) << name.out;
    EXPECT_EQ(name.out.find("\nAdminGroup"), std::string::npos);
}

// Guesses at the password from one address are slowed, then refused
// unchecked for a while: at the server's unit of a second, ten wrong ones
// take a minute and each ten more a quarter of an hour, so 300 take hours.
// Here a unit is 2 ms. The right password works once the wait is over;
// another address is not slowed by the first one's guesses.
TEST(TgprintPassword, GuessesAreSlowedThenRefusedForAWhile) {
    using tg::PasswordCheck;
    using Clock = std::chrono::steady_clock;
    ::setenv("TGPRINT_GUESS_UNIT_MS", "2", 1);
    const std::chrono::milliseconds unit(2);
    const std::string stored = tg::password_hash("Right0ne");
    ASSERT_TRUE(stored.starts_with("$y$")) << stored;
    ASSERT_LT(stored.size(), 256u);  // PAPPL keeps it in 256 bytes
    const auto guess = [&](const std::string& from, const std::string& password) { return tg::check_password(from, stored, password); };

    const auto start = Clock::now();
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(guess("192.0.2.1", "wrong" + std::to_string(i)), PasswordCheck::Wrong) << i;
    // Three free, then waits of 1, 2, 4, 8, 16, 16 and 16 units.
    EXPECT_GE(Clock::now() - start, 63 * unit);
    const auto blocked = Clock::now();
    for (int i = 11; i <= 300; ++i) ASSERT_EQ(guess("192.0.2.1", "wrong" + std::to_string(i)), PasswordCheck::Slowed) << i;
    EXPECT_EQ(guess("192.0.2.1", "Right0ne"), PasswordCheck::Slowed);
    EXPECT_EQ(guess("192.0.2.2", "Right0ne"), PasswordCheck::Right);
    // An IPv6 machine's whole /64 is one guesser.
    for (int i = 1; i <= 10; ++i) ASSERT_EQ(guess("2001:db8::" + std::to_string(i), "wrong"), PasswordCheck::Wrong);
    EXPECT_EQ(guess("2001:db8::ff", "Right0ne"), PasswordCheck::Slowed);

    // The block lasts 900 units; then a wrong guess blocks again at once,
    // and after that block the right password works.
    const auto wait_for_unblocked = [&](const std::string& password, PasswordCheck want) {
        const auto from = Clock::now();
        PasswordCheck got = PasswordCheck::Slowed;
        while (got == PasswordCheck::Slowed && Clock::now() - from < std::chrono::seconds(120)) {
            std::this_thread::sleep_for(10 * unit);
            got = guess("192.0.2.1", password);
        }
        EXPECT_EQ(got, want);
    };
    wait_for_unblocked("wrong again", PasswordCheck::Wrong);
    EXPECT_GE(Clock::now() - blocked, 900 * unit);
    EXPECT_EQ(guess("192.0.2.1", "Right0ne"), PasswordCheck::Slowed);
    wait_for_unblocked("Right0ne", PasswordCheck::Right);
    ::unsetenv("TGPRINT_GUESS_UNIT_MS");
}

// A password kept in the older form (a nonce and a SHA-256) still matches,
// and is known as one to hash anew.
TEST(TgprintPassword, TheOlderHashStillMatches) {
    const std::string text = "0123456789abcdef:Old1pass";
    unsigned char sum[32];
    char hex[65];
    ASSERT_GT(cupsHashData("sha2-256", text.data(), text.size(), sum, sizeof sum), 0);
    const std::string old = std::string("0123456789abcdef~") + cupsHashString(sum, sizeof sum, hex, sizeof hex);
    EXPECT_TRUE(tg::password_matches(old, "Old1pass"));
    EXPECT_FALSE(tg::password_matches(old, "Old1pas"));
    EXPECT_TRUE(tg::password_hash_is_old(old));
    const std::string now = tg::password_hash("Old1pass");
    EXPECT_FALSE(tg::password_hash_is_old(now));
    EXPECT_TRUE(tg::password_matches(now, "Old1pass"));
    EXPECT_FALSE(tg::password_matches(now, "old1pass"));
    EXPECT_NE(tg::password_hash("Old1pass"), now);  // salted
}
