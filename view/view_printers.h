// The three printers that tgview imitates, and what they share.
#pragma once

#include <string>

#include "view/view_paper.h"
#include "view/view_stream.h"

namespace tg::view {

constexpr unsigned char ESC = 0x1B, CR = 0x0D, LF = 0x0A, SO = 0x0E, SI = 0x0F, DC2 = 0x12, DC4 = 0x14;

constexpr double PIN = 1.0 / 72;    // distance of a dot-matrix print head's pins
constexpr double MATRIX_EM = 0.12;  // dot-matrix character size, in inches

std::string hex(unsigned char c);
std::string printable(unsigned char c);  // the character, or its hexadecimal code
inline bool is_text(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// ESC/P: how many parameter bytes follow ESC and `command` (for ESC Z, the
// two count bytes, not the data they count); -1 for a command unknown here.
int escp_parameter_bytes(unsigned char command);

void draw_escp(StreamReader& in, Paper& paper, Warnings& warnings, bool auto_line_feed);
void draw_pcl(StreamReader& in, Paper& paper, Warnings& warnings);
void draw_escs(StreamReader& in, Paper& paper, Warnings& warnings);

}  // namespace tg::view
