// Hostile inputs cost the readers no more than their size: time and memory
// grow at most in proportion to the bytes, and what cannot be read is
// refused before it is kept. The bounds are generous, for a slow machine
// under the sanitizers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "lists/address_list.h"
#include "pictures/icon_picture.h"
#include "run_program.h"

extern char** environ;

namespace {

using tgtest::TempDir;

// Runs `program` with `args` in `dir`; its exit code, and in `peak_kb` the
// most memory it held at once (its VmHWM, as the kernel kept it).
int run_measured(const TempDir& dir, const std::string& program, std::vector<std::string> args, long& peak_kb) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run " + program);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("lost " + program);
    peak_kb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <typename Work>
double seconds_of(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr double SLOWER = 10;  // the sanitizers' own work
#else
constexpr double SLOWER = 1;
#endif

// A text drawing of nothing but line ends is refused by its size before a
// line of it is kept.
TEST(ReaderCosts, TgiconRefusesMillionsOfLineEndsInLittleMemory) {
    TempDir dir;
    dir.write("lines.txt", std::string(16 << 20, '\n') + "*");
    long peak_kb = 0;
    EXPECT_EQ(run_measured(dir, tgtest::bin("tgicon"), {"--fit", "lines.txt", "out.ICN"}, peak_kb), 2);
    EXPECT_FALSE(dir.exists("out.ICN"));
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow memory is not the program's
    EXPECT_LT(peak_kb, 100 * 1024);
#endif
}

// The drawings read as they always were: how many pixels each makes, and
// what is refused.
TEST(ReaderCosts, TextDrawingsReadAsBefore) {
    const struct {
        std::string text;
        int black;         // -1: refused
        std::string why;   // part of the refusal
    } cases[] = {
        {"*", 1, ""},
        {"* *\r\n * \r* *\n", 5, ""},
        {"\n\n*\n\n", 1, ""},
        {"\xC3\xA4\xC3\xB6", 2, ""},
        {"*\n\x80\x80", 1, ""},
        {"*\t*", 3, ""},
        {"**\x1a**", 2, ""},
        {"\n\n", -1, "empty"},
        {"  \n  \n", 0, ""},
        {"*\x01", -1, "not a picture"},
        {"  <svg/>", -1, "markup"},
        {std::string(51, '*'), -1, "51 x 1"},
        {std::string(51, '\n') + "*", -1, "1 x 52"},
    };
    tg::IconReading how;
    how.kind = tg::PictureKind::Text;
    for (const auto& c : cases) {
        try {
            const tg::ICON_TYPE icon = tg::icon_from_picture(c.text, "", how);
            int black = 0;
            for (const auto b : icon.bytes) black += b != 0;
            EXPECT_EQ(black, c.black) << c.text;
        } catch (const tg::BadPicture& e) {
            EXPECT_EQ(c.black, -1) << c.text << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

long labels_of(const std::string& list, tg::ListFormat format) {
    tg::LabelChoice choice;
    choice.format = format;
    choice.header = format != tg::ListFormat::VCard;
    choice.cut = true;
    tg::AddressList reading(list, choice);
    return reading.count_labels(1, 1L << 40);
}

// A quoted-printable value folded at every few bytes, 4 MB of it.
TEST(ReaderCosts, VCardFoldedManyTimesReadsInItsLength) {
    std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:Ann=\r\n";
    while (card.size() < (4u << 20)) card += "=41=42=\r\n";
    card += "\r\nADR:;;1 High St;Leeds;;;\r\nEND:VCARD\r\n";
    long labels = 0;
    EXPECT_LT(seconds_of([&] { labels = labels_of(card, tg::ListFormat::VCard); }), 1.0 * SLOWER);
    EXPECT_EQ(labels, 1);
}

// An export with thousands of numbered addresses, and records without one.
TEST(ReaderCosts, ExportOfManyAddressColumnsReadsInItsLength) {
    std::string list = "Name";
    for (int n = 1; n <= 8000; ++n) list += ",Address " + std::to_string(n) + " - Street";
    list += "\n";
    for (int r = 0; r < 10000; ++r) list += "N\n";
    list += "Ann" + std::string(7999, ',') + ",8000 High St\n";
    long labels = 0;
    EXPECT_LT(seconds_of([&] { labels = labels_of(list, tg::ListFormat::Csv); }), 1.0 * SLOWER);
    EXPECT_EQ(labels, 1);
}

// Every address of a contact, with records without text kept, would never
// end: the list refuses the pair.
TEST(ReaderCosts, ChoicesThatCannotEndAreRefused) {
    tg::LabelChoice choice;
    choice.header = true;
    choice.every_address = true;
    choice.skip_empty = false;
    EXPECT_THROW(tg::AddressList("Name,Address 1 - Street\n,\n", choice), std::invalid_argument);
}

}  // namespace
