// 2TG: takes one graphic out of a Print Shop or PrintMaster library, fits
// it into a Tagwell icon and writes it as ICONNAME.ICN.
#include <iostream>
#include <string>

#include "import/fitting.h"
#include "platform/args.h"
#include "platform/console.h"
#include "platform/dos_error.h"

namespace {

using namespace tg;

// Passed to the ICN write so that a failure there is reported with this site.
constexpr ErrorSite AT_WRITE_ICN{0x0000, 0x03F6};

// The first of three help pages; in a terminal each is followed by a pause for ENTER.
const char* const PAGE1[] = {
    "",
    "2TG v2.10 - graphic library import for Tagwell labels",
    "This program converts THE PRINT SHOP and PRINTMASTER icons to Tagwell (tm)",
    "",
    "SYNTAX:   C>2TG [MODE] [GRAPHLIB] [ICON#] [METHOD] [ICONNAME]",
    "",
    "EXAMPLE1: C>2TG PS ICONS 6 S GRAD       (typed on DOS command line)",
    "In this example, 2TG converts the sixth icon in the PRINT SHOP file ICONS.DAT",
    "to a Tagwell icon (GRAD.ICN) using the \"SQUEEZE\" method of conversion.",
    "",
    "EXAMPLE2: C>2TG PM SLIB 110 L CAKE",
    "In this example, 2TG converts the 110th icon in the PRINTMASTER file SLIB.SHP",
    "to a Tagwell icon (CAKE.ICN) using the \"LEFT JUSTIFIED\" conversion method.",
    "",
    "THE PRINT SHOP & PRINTMASTER are trademarks of their respective companies",
    "",
    "MODE:        PS or PM, where PS=THE PRINT SHOP and PM=PRINTMASTER",
    "",
};

const char* const PAGE2[] = {
    "GRAPHLIB:    This parameter should be the name of the icon library file.",
    "             In THE PRINT SHOP, these are files that end with \".NAM\" and",
    "             \".DAT\".  The default is ICONS.  For PRINTMASTER, these are",
    "             files that have \".SDR\" and \".SHP\" as extensions.  Defaults",
    "             being SLIB and ULIB.  Paths may also be specied as part of the",
    "             name.",
    "",
    "ICON#:       Icons within PRINTSHOP or PRINTMASTER files are stored",
    "             sequencially.  This number tells 2TG which icon in the library",
    "             to extract.",
    "",
    "METHOD:      L-LEFT JUSTIFIED  (right side truncated)",
    "             C-CENTERED        (both sides truncated)",
    "             R-RIGHT JUSTIFIED (left side truncated)",
    "             S-SQUEEZE TO FIT  (some pixels lost)",
    "",
    "The METHOD options are provided due to the fact that Tagwell icons",
    "are not as large (horizontally for the most part) as either THE PRINT SHOP",
    "or PRINTMASTER icons.",
    "",
};

const char* const PAGE3[] = {
    "Options L, C, and R all keep the icon information intact; however, some",
    "portion of the original icon will be truncated.  With option S, on the other",
    "hand, the entire label will be imported.  Unfortunately, though, some",
    "individual pixels will be lost in the \"SQUEEZING\" process and the new",
    "icon may require some touch up.",
    "",
    "ICONNAME:    Enter the name of the resulting Tagwell icon as the last",
    "             parameter.  NOTE:  do NOT use an extension.",
    "",
    "Finally, pathnames should work for both the GRAPHLIB and ICONNAME parameters.",
    "",
    "Tagwell (tm) is the label design program these companion programs serve.",
};

// Taking the array by reference lets N be deduced, so each page prints all its lines with no count
// kept beside it.
template <std::size_t N>
void show(const char* const (&page)[N]) {
    for (const char* line : page) screen_line(line);
}

// Between pages on a terminal: wait for ENTER, then let the next page
// overwrite the prompt. Elsewhere the pages simply follow each other.
void pause_between_pages() {
    // Piped or redirected output gets no prompt and no cursor movement, so the three pages come
    // out one after another.
    if (!stdout_is_terminal()) return;
    screen_write("Press ENTER: ");
    wait_for_enter();
    step_back_two_lines();
}

// Pages and pauses alternate; there is no pause after the last page.
void show_help() {
    show(PAGE1);
    pause_between_pages();
    show(PAGE2);
    pause_between_pages();
    show(PAGE3);
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = dos_arguments(argc, argv);
    // All five words MODE, GRAPHLIB, ICON#, METHOD and ICONNAME are needed; with four or fewer
    // only help is shown and the exit status is 0.
    if (args.size() <= 4) {
        show_help();
        return 0;
    }
    // The words are taken by position only, so their order on the command line is fixed.
    const std::string &MODE = args[0], &GRAPHLIB = args[1], &ICON_NUM = args[2], &METHOD = args[3], &ICONNAME = args[4];
    // Accepts PS, ps, PM, pm, NP and np exactly; any other word ends the run with status 1 before
    // a file is opened.
    const GraphicReader read = reader_for_mode(MODE);
    if (!read) {
        std::cerr << "2TG: unknown MODE \"" << MODE << "\": use PS or PM\n";
        return 1;
    }
    // The method table matches only the upper-case letters L, C, R and S.
    const FitMethod* method = fit_method(option_letter(METHOD));
    if (!method) {
        std::cerr << "2TG: unknown METHOD \"" << METHOD << "\": use L, C, R or S\n";
        return 1;
    }
    try {
        // May throw DosError 2, 3 or 5 from the open, 201 for an ICON# outside -32768 to 32767, or
        // 100 for a graphic not in the library.
        const GRAPHIC_TYPE graphic = read(GRAPHLIB, ICON_NUM);
        // The extension is always added: CAKE gives CAKE.ICN, and CAKE.X would give CAKE.X.ICN.
        write_packed_icon_file(ICONNAME + ".ICN", GRAPH2ICON(graphic, *method), AT_WRITE_ICN);
        return 0;
    } catch (const DosError& e) {
        report_run_error(e, "2TG", std::cout, std::cerr);
        // The exit status is the DOS error number, so an out-of-range ICON# exits with 201, while
        // a bad MODE or METHOD exits with 1.
        return e.number;
    }
}
