/*
 * Tests BIOSPRT, the printer output, against two in-memory ports. The tests check that bytes pass
 * through unchanged, which port PRINTER_NUMBER chooses, and that nothing reaches a port before a
 * flush.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace tgtest;
using namespace tg;

namespace {
struct Ports {
    MemoryPort* lpt1;
    MemoryPort* lpt2;
    BIOSPRT out;
    Ports() : Ports(std::make_unique<MemoryPort>(), std::make_unique<MemoryPort>()) {}
    // The raw pointers are taken before ownership moves into BIOSPRT, so the tests can inspect the
    // ports that `out` now holds.
    Ports(std::unique_ptr<MemoryPort> a, std::unique_ptr<MemoryPort> b) : lpt1(a.get()), lpt2(b.get()), out(std::move(a), std::move(b)) {}
};
}  // namespace

TEST(Printer, StringsAndLinesGoOutUnchanged) {
    Ports p;
    EXPECT_EQ(p.out.PRINTER_ERROR, 0);
    p.out.PRINT_STRING("");
    EXPECT_EQ(p.out.PRINTER_ERROR, 0);
    // An empty line still sends CRLF, which is the first thing lpt1 receives.
    p.out.PRINT_LINE("");
    EXPECT_EQ(p.out.PRINTER_ERROR, BIOSPRT::STATUS_OK);
    p.out.PRINT_STRING("\033*b0");
    p.out.PRINT_STRING(std::string("a\0b", 3));
    p.out.close();
    EXPECT_EQ(p.lpt1->received, bytes({0x0D, 0x0A, 0x1B, 0x2A, 0x62, 0x30, 'a', 0, 'b'}));
    EXPECT_TRUE(p.lpt2->received.empty());
    EXPECT_TRUE(p.lpt1->closed);
}

TEST(Printer, PrinterNumberOneSendsToTheSecondPort) {
    Ports p;
    // Number 0 is lpt1 and 1 is lpt2.
    p.out.PRINTER_NUMBER = 1;
    p.out.PRINT_LINE("x");
    p.out.flush();
    EXPECT_EQ(p.lpt2->received, "x\r\n");
    EXPECT_TRUE(p.lpt1->received.empty());
}

TEST(Printer, NothingReachesThePortBeforeAFlush) {
    Ports p;
    p.out.PRINT_STRING("abc");
    EXPECT_TRUE(p.lpt1->received.empty());
    p.out.flush();
    EXPECT_EQ(p.lpt1->received, "abc");
}
