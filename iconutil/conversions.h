// The six conversions of pixform. Each reads its input whole before it
// writes its output, and throws DosError when a file operation fails.
#pragma once

#include <string>

namespace tg {

void PACKED2UNPACKED(const std::string& INNAME, const std::string& OUTNAME);
void UNPACKED2PACKED(const std::string& INNAME, const std::string& OUTNAME);
void ICON2TXT(const std::string& INNAME, const std::string& OUTNAME);
void TXT2ICON(const std::string& INNAME, const std::string& OUTNAME);
void ICON2ASC(const std::string& INNAME, const std::string& OUTNAME);
void ASC2ICON(const std::string& INNAME, const std::string& OUTNAME);

// The conversion chosen by an option letter (upper case); nullptr for none.
using ConversionFn = void (*)(const std::string&, const std::string&);
ConversionFn conversion_for(char CH);

}  // namespace tg
