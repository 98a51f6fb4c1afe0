// Hostile inputs cost the readers no more than their size: time and memory
// grow at most in proportion to the bytes, and what cannot be read is
// refused before it is kept. The bounds are generous, for a slow machine
// under the sanitizers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lists/address_list.h"
#include "pictures/icon_picture.h"
#include "run_program.h"

namespace {

using tgtest::TempDir;

// The VmHWM line of a process's status, in kilobytes; -1 when there is none.
long peak_kilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Runs `program` with `args` in `dir`; its exit code, and in `peak_kb` the
// most memory it held at once (its VmHWM), read as it ends: traced, it stops
// there with its memory still its own. The kernel's count of a child's
// memory (getrusage) would begin with the test's own, which it shared until
// the program started.
int run_measured(const TempDir& dir, const std::string& program, std::vector<std::string> args, long& peak_kb) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.path().c_str()) != 0 || quiet < 0 || ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        ::dup2(quiet, 1), ::dup2(quiet, 2);
#if defined(__SANITIZE_ADDRESS__)
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot work in a traced program
#endif
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (pid < 0) throw std::runtime_error("cannot run " + program);
    int status = 0;
    ::waitpid(pid, &status, 0);  // stopped as it starts the program
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    for (int signal = 0;;) {
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(signal)));
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) peak_kb = peak_kilobytes(pid);
        else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) signal = WSTOPSIG(status);  // the program's own, passed on
    }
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
    long peak_kb = -1;
    EXPECT_EQ(run_measured(dir, tgtest::bin("tgicon"), {"--fit", "lines.txt", "out.ICN"}, peak_kb), 2);
    EXPECT_FALSE(dir.exists("out.ICN"));
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow memory is not the program's
    EXPECT_GT(peak_kb, 0);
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
