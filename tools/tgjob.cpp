// tgjob: writes a print job (TG.CFG, LABEL.TMP, ICON.TMP) from the command
// line, so that a driver can print without the label-design program.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "drivers/frame.h"
#include "platform/files.h"
#include "shared/job_folder.h"
#include "shared/cp437.h"
#include "shared/icon_packing.h"
#include "tools/cli.h"
#include "pictures/icon_picture.h"

namespace {

using namespace tg;

constexpr ErrorSite AT_WRITE_JOB{0x0000, 0x0058};

const char* const USAGE =
    "Usage: tgjob [OPTION]... [LINE1 ... LINE6]\n"
    "Write a Tagwell print job (TG.CFG, LABEL.TMP, ICON.TMP) for a label driver.\n"
    "The LINEs are the label's text lines, top to bottom, up to 40 characters each.\n"
    "\n"
    "  -n, --copies N      number of labels, 1 to 32767 (default 1)\n"
    "  -p, --port 1|2      printer port LPT1 or LPT2 (default 1)\n"
    "  -a, --across 1|2    labels side by side, for {TWO_ACROSS} (default 1)\n"
    "  -f, --font N        print style or colour, 0 to 255 (default 0; see below)\n"
    "  -i, --icon FILE     the label's icon: a packed .ICN, or a picture as tgicon reads it\n"
    "      --blank         blank labels, for lining up the paper (no lines, no icon)\n"
    "  -C, --dir DIR       write the job in DIR instead of the current folder\n"
    "  -h, --help          show this help and end\n"
    "      --version       show the version and end\n"
    "\n"
    "\n"
    "The lines are UTF-8 and are stored in the label program's character table,\n"
    "code page 437 (accented letters, \u00a3, box drawing); other characters are refused.\n"
    "\n"
    "What --font does:\n"
    "{FONT_TABLE}"
    "\n"
    "Example: tgjob -n 2 -i GRAD.ICN \"Ann Example\" \"12 High Street\" && escpa x\n";

struct Options {
    int copies = 1;
    // This holds the character stored in TG.CFG, '0' for LPT1 and '1' for LPT2, not the port
    // number the user typed.
    char port = '0';
    int across = 1;
    int font = 0;
    std::optional<std::string> icon_file;
    bool blank = false;
    std::string dir = ".";
    std::vector<std::string> lines;
};

int one_or_two(const char* option, const char* text) {
    const std::string t = text;
    if (t != "1" && t != "2") throw UsageError(std::string(option) + " \"" + t + "\": give 1 or 2");
    // Only the exact strings "1" and "2" pass the test above, so t[0] - '0' is always 1 or 2.
    return t[0] - '0';
}

// A text line as the label stores it: code page 437, at most 40 characters.
std::string label_line(const std::string& typed) {
    std::string line;
    try {
        // The line is converted before its length is checked, so the limit counts code page 437
        // bytes, one per character. A line of 40 accented letters fits even though its UTF-8 form
        // is longer.
        line = utf8_to_cp437(typed);
    } catch (const NotInCodePage& e) {
        throw UsageError("\"" + typed + "\": " + e.what());
    }
    if (line.size() > LABEL_TYPE::LINE_WIDTH) {
        throw UsageError("\"" + typed + "\": a line holds at most 40 characters, this one has " + std::to_string(line.size()));
    }
    return line;
}

Options parse(int argc, char** argv) {
    enum { BLANK = 256, VERSION };
    static const option longopts[] = {
        {"copies", required_argument, nullptr, 'n'}, {"port", required_argument, nullptr, 'p'},
        {"across", required_argument, nullptr, 'a'}, {"font", required_argument, nullptr, 'f'},
        {"icon", required_argument, nullptr, 'i'},   {"blank", no_argument, nullptr, BLANK},
        {"dir", required_argument, nullptr, 'C'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},  {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":n:p:a:f:i:C:h", longopts, nullptr)) != -1;) {
        switch (c) {
            case 'n': o.copies = int(bounded_number("--copies", optarg, 1, 32767)); break;
            // --port 1 is stored as '0' and --port 2 as '1', the form TG.CFG keeps.
            case 'p': o.port = one_or_two("--port", optarg) == 1 ? '0' : '1'; break;
            case 'a': o.across = one_or_two("--across", optarg); break;
            case 'f': o.font = int(bounded_number("--font", optarg, 0, 255)); break;
            case 'i': o.icon_file = optarg; break;
            case 'C': o.dir = optarg; break;
            case BLANK: o.blank = true; break;
            // The help text holds the {TWO_ACROSS} and {FONT_TABLE} placeholders, which is why it
            // is passed through with_driver_facts before printing.
            case 'h': std::cout << with_driver_facts(USAGE); std::exit(0);
            case VERSION: print_version("tgjob"); std::exit(0);
            default: option_mistake("tgjob", c, argv[optind - 1]);
        }
    }
    // With more than six words left over, argv[optind + 6] is the seventh, the first that does not
    // fit, and it is the one the message names.
    if (argc - optind > LABEL_TYPE::LINES) throw UsageError("\"" + std::string(argv[optind + 6]) + "\": a label has at most six lines");
    // Every line is converted and length-checked here, before the folder is tested or any file is
    // touched.
    for (int i = optind; i < argc; ++i) o.lines.push_back(label_line(argv[i]));
    struct stat st {};
    // The folder must exist, be a folder and be writable. This is checked before any icon is read
    // or any file is written.
    if (::stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(o.dir.c_str(), W_OK) != 0) {
        throw UsageError("--dir \"" + o.dir + "\": not a folder that can be written to");
    }
    // --blank refuses lines or an icon rather than quietly dropping them.
    if (o.blank && (o.icon_file || !o.lines.empty())) {
        throw UsageError("--blank prints blank labels: give no lines and no --icon with it");
    }
    return o;
}

// The icon's name on the label: the file name without folder and extension, at most 8 characters.
std::string icon_name(const std::string& path) {
    // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path is kept.
    // A name without a dot is likewise kept whole. Example: art/logo-large.icn gives logo-large,
    // cut to logo-lar; a file called .ICN gives an empty name, which becomes ICON.
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    if (name.empty()) name = "ICON";
    return name.substr(0, 8);
}

ICON_TYPE read_icon(const std::string& path) {
    try {
        // A default IconReading is used: tgjob offers none of tgicon's threshold, dither or fit
        // options.
        return read_icon_picture(path, IconReading{});
    } catch (const BadPicture& e) {
        throw UsageError("--icon \"" + path + "\": " + e.what());
    } catch (const DosError& e) {
        throw UsageError("--icon \"" + path + "\": " + e.reason);
    }
}

void write_job(const Options& o) {
    Job job;
    job.CNF.PORT = o.port;
    job.CNF.NUM_LABS = std::int16_t(o.copies);
    job.CNF.LABELS_ACROSS = Byte(o.across);
    // For --blank, PRINT_ALL is 0, and below only TG.CFG is written, with no LABEL.TMP or
    // ICON.TMP.
    job.CNF.PRINT_ALL = o.blank ? 0 : 1;
    std::optional<ICON_TYPE> icon;
    // The icon is read before any file is built, so a bad icon ends the run with nothing written.
    // parse has already made sure --blank never comes with an icon.
    if (o.icon_file) icon = read_icon(*o.icon_file);
    std::vector<JobFile> files;
    if (!o.blank) {
        job.THELABEL.FONT = Byte(o.font);
        // Lines fill ADDRESS from the top, and a line not given keeps the Job's default.
        for (std::size_t n = 0; n < o.lines.size(); ++n) job.THELABEL.ADDRESS[n].assign(o.lines[n]);
        if (icon) {
            job.THELABEL.ICON.assign(icon_name(*o.icon_file));
            files.push_back({std::string(ICON_FILENAME), icon->encode()});
        }
        files.push_back({std::string(LABEL_FILENAME), job.THELABEL.encode()});
    }
    // TG.CFG is written for blank and label jobs alike. All the files go to replace_job_files in a
    // single call.
    files.push_back({std::string(CNF_FILENAME), job.CNF.encode()});
    replace_job_files(o.dir, files, AT_WRITE_JOB);
}

}  // namespace

int main(int argc, char** argv) {
    return run_tool("tgjob", [&] {
        write_job(parse(argc, argv));
        return 0;
    });
}
