/*
 * Checks that the fixed-size records read each field from its byte offset and write the same bytes
 * back, that a length byte never reaches past its text field, how icon pixels map to bytes, and a
 * few constant tables.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace tgtest;
using namespace tg;

TEST(Records, ConfigFieldsSitAtTheirOffsets) {
    std::string raw(47, 'x');
    raw[42] = '1';
    // NUM_LABS is two bytes, low byte first, signed: FF FF reads as -1, and FF 7F below reads as
    // 0x7FFF = 32767.
    raw[43] = char(0xFF);
    raw[44] = char(0xFF);
    raw[45] = 2;
    raw[46] = 1;
    const auto cnf = CONFIG_REC::decode(raw);
    EXPECT_EQ(cnf.PORT, '1');
    EXPECT_EQ(cnf.NUM_LABS, -1);
    EXPECT_EQ(cnf.LABELS_ACROSS, 2);
    EXPECT_EQ(cnf.PRINT_ALL, 1);
    EXPECT_EQ(cnf.encode(), raw);

    raw[43] = char(0xFF);
    raw[44] = 0x7F;
    EXPECT_EQ(CONFIG_REC::decode(raw).NUM_LABS, 32767);
}

TEST(Records, LabelFieldsSitAtTheirOffsets) {
    std::string raw(256, '\0');
    // A zero length hides "GRAD", yet encode still writes it back, so decoding keeps the whole
    // field.
    raw[0] = 0;  // empty icon name with leftover characters behind it
    raw.replace(1, 4, "GRAD");
    raw[9] = 3;
    // Each address field is one length byte plus 40 characters, so they start 41 bytes apart.
    const int starts[6] = {10, 51, 92, 133, 174, 215};
    for (int n = 0; n < 6; ++n) {
        raw[starts[n]] = 2;
        raw[starts[n] + 1] = char('A' + n);
        raw[starts[n] + 2] = char('a' + n);
        raw[starts[n] + 3] = 'z';  // behind the text: never used
    }
    const auto label = LABEL_TYPE::decode(raw);
    EXPECT_TRUE(label.ICON.empty());
    EXPECT_EQ(label.FONT, 3);
    for (int n = 0; n < 6; ++n) EXPECT_EQ(label.ADDRESS[n].text(), (std::string{char('A' + n), char('a' + n)}));
    EXPECT_EQ(label.encode(), raw);
}

TEST(Records, OverlongLengthByteStaysInsideItsField) {
    std::string raw(256, 'q');
    // A length of 200 is cut to the 40-character field, and a length of 9 to the 8-character icon
    // name.
    raw[215] = char(200);
    raw[0] = char(9);
    const auto label = LABEL_TYPE::decode(raw);
    EXPECT_EQ(label.ADDRESS[5].text().size(), 40u);
    EXPECT_EQ(label.ICON.text().size(), 8u);
}

// is_set(a, b) reads byte (a-1)*50 + (b-1), and any nonzero byte counts, so bytes 49 and 50 are
// (1, 50) and (2, 1).
TEST(Records, IconPixelOffsets) {
    ICON_TYPE icon;
    icon.bytes[0] = 1;
    icon.bytes[49] = 2;
    icon.bytes[50] = 255;
    icon.bytes[2499] = 1;
    EXPECT_TRUE(icon.is_set(1, 1));
    EXPECT_TRUE(icon.is_set(1, 50));
    EXPECT_TRUE(icon.is_set(2, 1));
    EXPECT_TRUE(icon.is_set(50, 50));
    EXPECT_FALSE(icon.is_set(1, 2));
}

TEST(Records, TypedConstants) {
    EXPECT_EQ(BIT[0], 1);
    EXPECT_EQ(BIT[7], 128);
    EXPECT_EQ(GMODES['6' - '1'], "HERC");
    EXPECT_EQ(PORTS['1' - '0'], "LPT2");
}
