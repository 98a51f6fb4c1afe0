// pixform: converts one Tagwell icon between the packed form and the
// unpacked, text and ASCII forms.
#include <cstdio>
#include <iostream>

#include "iconutil/conversions.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/dos_error.h"

namespace {

// Printed line by line when the command has too few words; each empty string prints a blank line.
constexpr const char* HELP[] = {
    "",
    "pixform version 1.0 - icon format utility",
    "",
    "Tagwell Icon Utility",
    "",
    "SYNTAX:    C>pixform [OPTION] <infile.ext> <outfile.ext>",
    "",
    "OPTIONS:   T - Convert a packed icon (350 byte) to a text icon",
    "           I - Convert a text icon to a packed icon (350 byte)",
    "           A - Convert a packed icon (350 byte) to an ASCII icon",
    "           B - Convert an ASCII icon BACK to a packed icon",
    "           U - Convert a packed icon (350 byte) to an UNpacked icon (2500 byte)",
    "           P - Convert an unpacked icon (2500 byte) to a PACKed icon (350 byte)",
    "",
    "EXAMPLES:  C>pixform t tg.icn tg.txt",
    "           C>pixform a tg.icn tg.asc",
    "           C>pixform b tg.asc tg.icn",
    "",
};

}  // namespace

int main(int argc, char** argv) {
    const auto params = tg::dos_arguments(argc, argv);
    // Without an option, an input and an output, help is shown and the exit status is 0.
    if (params.size() < 3) {
        for (const char* line : HELP) tg::screen_line(line);
        return 0;
    }
    const std::string& PARM = params[0];
    const char CH = tg::option_letter(PARM);
    // A letter with no conversion gives an empty ConversionFn, which is refused before any file is
    // touched.
    const tg::ConversionFn conversion = tg::conversion_for(CH);
    if (!conversion) {
        std::cerr << "pixform: unknown option \"" << PARM << "\": use T, I, A, B, U or P\n";
        return 1;
    }
    try {
        conversion(params[1], params[2]);
    } catch (const tg::DosError& e) {
        tg::screen_line("I/O error - check filenames");
        tg::screen_line("");
        std::cerr << "pixform: " << e.subject << ": " << e.reason << '\n';
        return 1;
    }
    return 0;
}
