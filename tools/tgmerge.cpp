// tgmerge: prints an address list as labels, one label per record, through
// any of the twelve drivers' printer dialects, as one printer stream.
#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "drivers/frame.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/ports.h"
#include "lists/address_list.h"
#include "tools/cli.h"
#include "lists/list_text.h"
#include "lists/postal_format.h"
#include "drivers/merge_stream.h"

namespace {

using namespace tg;

constexpr ErrorSite AT_READ_LIST{0x0000, 0x0701};

const char* const USAGE =
    "Usage: tgmerge -d DRIVER [OPTION]... [LIST]\n"
    "Print an address list (LIST, or standard input when LIST is - or not given) as\n"
    "labels, one label per record, through DRIVER's printer dialect in one run.\n"
    "\n"
    "  -d, --driver NAME     {DRIVERS}\n"
    "      --format F        csv, tsv, text (records parted by blank lines, a line each\n"
    "                        label line) or vcard; default from LIST's extension (.vcf\n"
    "                        vcard) or content, else csv\n"
    "      --header          the first row names the columns; a Google Contacts, Outlook\n"
    "                        or Thunderbird export then prints name, organisation and\n"
    "                        first postal address unless --fields or --line says otherwise\n"
    "      --every-address   a label for each postal address of a contact, not the\n"
    "                        preferred (or first) one only (of a vCard contact with more\n"
    "                        than 100, the 100 most preferred; the contact is named)\n"
    "      --home-country CC the country the letters are posted in (ISO code, as DE, CH,\n"
    "                        GB, US; none for no country): its addresses print without\n"
    "                        the country line, and those without a country in its way;\n"
    "                        default from the locale (LC_ADDRESS, LANG)\n"
    "      --strict          refuse an address book's contact that needs more than six\n"
    "                        lines or longer ones, instead of fitting it to the label\n"
    "      --fields A,B,...  the columns that make label lines 1 to 6 (names with --header,\n"
    "                        else numbers from 1); default: the first six\n"
    "      --line TEMPLATE   one label line, given once per line (six at most): fields as\n"
    "                        {Column name} or {N} and any text between, as\n"
    "                        --line \"{First Name} {Last Name}\" --line \"{City} {Zip}\"; an\n"
    "                        empty field takes a blank beside it along, a line of empty\n"
    "                        fields is left out\n"
    "      --separator C     the field separator of a CSV list: , or ; (default: the one\n"
    "                        the first line holds most of)\n"
    "      --encoding NAME   the list's character set (default: UTF-8 or UTF-16 by its\n"
    "                        byte-order mark, else Windows-1252 when it is not UTF-8)\n"
    "      --translit        print the nearest letters for characters the label's table\n"
    "                        lacks (a for \u00e3, L for \u0141, EUR for \u20ac)\n"
    "  -f, --font N          print style or colour, 0 to 255, as tgjob --help shows (default 0)\n"
    "  -a, --across 1|2      labels side by side, for {TWO_ACROSS} (default 1)\n"
    "  -i, --icon FILE       an icon for every label (.ICN or a picture, as tgicon reads it)\n"
    "      --icon-field COL  the column naming each label's icon file\n"
    "  -n, --copies N        copies of each label, 1 to 32767 (default 1)\n"
    "      --copies-field COL  the column giving each label's copies\n"
    "      --first N         start at record N (default 1); --count M: M records only\n"
    "      --cut             cut lines longer than 40 characters instead of refusing the list\n"
    "      --check           check the whole list and print nothing\n"
    "  -p, --port 1|2        print on LPT1 or LPT2, as the drivers do (TG_LPT1, TG_LPT2)\n"
    "  -o, --output FILE     write the printer bytes to FILE instead (- standard output)\n"
    "  -h, --help            show this help and end\n"
    "      --version         show the version and end\n"
    "\n"
    "Text is printed in the label program's character table, code page 437. Records\n"
    "without text (or, from an address book, without a postal address) are skipped.\n"
    "An address book's postcode, town and region print as the contact's country\n"
    "writes them; a contact too long for the label is fitted as a person addresses\n"
    "an envelope (street parts joined, a long line broken at a word or shortened)\n"
    "and named on standard error.\n"
    "The whole list is checked before anything is printed.\n"
    "Example: tgmerge -d escpc --header -i LOGO.ICN list.csv\n";

struct Options {
    const DriverSpec* driver = nullptr;
    LabelChoice choice;
    int across = 1;
    // 0 for LPT1 and 1 for LPT2, since the -p case subtracts one from what the user typed.
    int port = 0;
    std::optional<std::string> output;
    long first = 1;
    std::optional<long> count;
    bool check = false;
    std::optional<std::string> list;  // none: standard input
    std::optional<ListFormat> format;  // none: from the name or the content
    std::optional<char> separator;
    std::string encoding;
};

std::vector<std::string> comma_list(const std::string& s) {
    std::vector<std::string> items;
    // The loop runs while `at` is at most the size, so an empty string gives one empty item and a
    // trailing comma gives an empty last item. "Name,,Town," gives Name, an empty item, Town and
    // another empty item.
    for (std::size_t at = 0, comma; at <= s.size(); at = comma + 1) {
        comma = std::min(s.find(',', at), s.size());
        items.push_back(s.substr(at, comma - at));
    }
    return items;
}

// --home-country: a code or a name of a country, or none.
std::string home_country_named(const std::string& name) {
    // "none" gives the empty code, which stands for no home country.
    if (name == "none") return "";
    const std::string code = country_code(name);
    if (code.empty()) throw UsageError("--home-country \"" + name + "\": give a country's ISO code (DE, CH, GB, US, ...) or none");
    return code;
}

const DriverSpec& driver_named(const std::string& name) {
    if (const DriverSpec* d = find_driver(name)) return *d;
    std::string names;
    // The message lists every known driver's name, separated by commas.
    for (const auto& d : all_drivers()) names += (names.empty() ? "" : ", ") + std::string(d.name);
    throw UsageError("--driver \"" + name + "\": use one of " + names);
}

Options parse(int argc, char** argv) {
    enum { FORMAT = 256, HEADER, FIELDS, LINE, SEPARATOR, ENCODING, TRANSLIT, EVERY_ADDRESS, HOME_COUNTRY, STRICT, ICON_FIELD, COPIES_FIELD, FIRST, COUNT, CUT, CHECK, VERSION };
    static const option longopts[] = {
        {"driver", required_argument, nullptr, 'd'},       {"format", required_argument, nullptr, FORMAT},
        {"header", no_argument, nullptr, HEADER},          {"fields", required_argument, nullptr, FIELDS},
        {"line", required_argument, nullptr, LINE},        {"separator", required_argument, nullptr, SEPARATOR},
        {"encoding", required_argument, nullptr, ENCODING}, {"translit", no_argument, nullptr, TRANSLIT},
        {"every-address", no_argument, nullptr, EVERY_ADDRESS}, {"home-country", required_argument, nullptr, HOME_COUNTRY},
        {"strict", no_argument, nullptr, STRICT},
        {"font", required_argument, nullptr, 'f'},         {"across", required_argument, nullptr, 'a'},
        {"icon", required_argument, nullptr, 'i'},         {"icon-field", required_argument, nullptr, ICON_FIELD},
        {"copies", required_argument, nullptr, 'n'},       {"copies-field", required_argument, nullptr, COPIES_FIELD},
        {"first", required_argument, nullptr, FIRST},      {"count", required_argument, nullptr, COUNT},
        {"cut", no_argument, nullptr, CUT},                {"check", no_argument, nullptr, CHECK},
        {"port", required_argument, nullptr, 'p'},         {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},               {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // The locale's country is set before the options are read, so --home-country overrides it
    // wherever it stands on the command line.
    o.choice.home_country = home_country_of_locale();
    opterr = 0;
    // The leading ':' and opterr = 0 leave every option mistake to option_mistake, which is given
    // the word getopt_long stopped on.
    for (int c; (c = getopt_long(argc, argv, ":d:f:a:i:n:p:o:h", longopts, nullptr)) != -1;) {
        switch (c) {
            case 'd': o.driver = &driver_named(optarg); break;
            case FORMAT:
                o.format = list_format_named(optarg);
                if (!o.format) throw UsageError(std::string("--format \"") + optarg + "\": use csv, tsv, text or vcard");
                break;
            case LINE:
                o.choice.lines.push_back(optarg);
                // The test comes after push_back, so it is the seventh --line that is refused.
                if (o.choice.lines.size() > std::size_t(LABEL_TYPE::LINES)) throw UsageError("--line: a label has at most six lines");
                break;
            case SEPARATOR:
                if (std::string(optarg) != "," && std::string(optarg) != ";") throw UsageError("--separator: use , or ;");
                // Only the exact strings "," and ";" get this far, so optarg[0] is the separator.
                o.separator = optarg[0];
                break;
            case ENCODING: o.encoding = optarg; break;
            case TRANSLIT: o.choice.translit = true; break;
            case EVERY_ADDRESS: o.choice.every_address = true; break;
            case HOME_COUNTRY: o.choice.home_country = home_country_named(optarg); break;
            case STRICT: o.choice.strict = true; break;
            case HEADER: o.choice.header = true; break;
            case FIELDS:
                o.choice.fields = comma_list(optarg);
                if (o.choice.fields.size() > std::size_t(LABEL_TYPE::LINES)) throw UsageError("--fields: a label has at most six lines");
                break;
            case 'f': o.choice.font = Byte(bounded_number("--font", optarg, 0, 255)); break;
            case 'a': o.across = int(bounded_number("--across", optarg, 1, 2)); break;
            case 'i': o.choice.icon_file = optarg; break;
            case ICON_FIELD: o.choice.icon_field = optarg; break;
            case 'n': o.choice.copies = int(bounded_number("--copies", optarg, 1, 32767)); break;
            case COPIES_FIELD: o.choice.copies_field = optarg; break;
            case FIRST: o.first = bounded_number("--first", optarg, 1, LONG_MAX); break;
            case COUNT: o.count = bounded_number("--count", optarg, 1, LONG_MAX); break;
            case CUT: o.choice.cut = true; break;
            case CHECK: o.check = true; break;
            // --port 1 or 2 is stored as 0 or 1.
            case 'p': o.port = int(bounded_number("--port", optarg, 1, 2)) - 1; break;
            case 'o': o.output = optarg; break;
            case 'h': std::cout << with_driver_facts(USAGE); std::exit(0);
            case VERSION: print_version("tgmerge"); std::exit(0);
            default: option_mistake("tgmerge", c, argv[optind - 1]);
        }
    }
    // The checks below run after every option is read, so they do not depend on the order of
    // options: -a 2 may come before -d.
    if (!o.driver) throw UsageError("say which driver's printer to print on with -d (see tgmerge --help)");
    if (argc - optind > 1) throw UsageError("give one LIST at most (see tgmerge --help)");
    // A LIST of "-" leaves o.list empty, which means standard input, the same as giving no LIST.
    if (optind < argc && std::string(argv[optind]) != "-") o.list = argv[optind];
    if (o.across == 2 && !prints_two_across(*o.driver)) throw UsageError(with_driver_facts("--across 2 is for {TWO_ACROSS}"));
    // --fields and --line each make the label lines, so only one may be given.
    if (!o.choice.lines.empty() && !o.choice.fields.empty()) throw UsageError("give --fields or --line, not both");
    if (o.list) {
        // Without --format, the list's name decides. If the name says nothing either, the format
        // is left unset for prepare_list, which goes by the content.
        if (!o.format) o.format = list_format_of_name(*o.list);
        const std::size_t slash = o.list->rfind('/');
        // list_folder is everything before the last slash, except that a list directly under /
        // gets "/" itself, since substr(0, 0) would be empty. /tmp/a.csv gives /tmp and /a.csv
        // gives /; a name with no slash leaves list_folder unset.
        if (slash != std::string::npos) o.choice.list_folder = o.list->substr(0, slash == 0 ? 1 : slash);
    }
    return o;
}

ReadOnlyFile open_list(const Options& o) {
    return o.list ? ReadOnlyFile(*o.list, AT_READ_LIST) : ReadOnlyFile::standard_input(AT_READ_LIST);
}

// The list's text, and how to read it: its character set, format and
// separator, from the options, the name, or what it holds. Text in a
// character set of one byte a character is read where it stands.
ListText prepare_list(Options& o, SequentialText& bytes) {
    ListText text;
    try {
        // read_list_text reports with `done` how far it has got, and the bytes before that point
        // are let go while it reads.
        text = read_list_text(bytes.bytes(), o.encoding, [&](std::size_t done) { bytes.let_go_before(done); });
    } catch (const std::exception& e) {
        // Any failure to read the text becomes a usage error naming the list, and also naming
        // --encoding when one was given.
        throw UsageError(o.list.value_or("standard input") + ": " + e.what() + (o.encoding.empty() ? "" : " (--encoding " + o.encoding + ")"));
    }
    // A note, such as the Windows-1252 fallback, goes to standard error and the run goes on.
    if (!text.note.empty()) std::cerr << "tgmerge: " << o.list.value_or("standard input") << ": " << text.note << '\n';
    // The format, separator and label choices are settled only now, because the text's content can
    // decide them.
    settle_reading(text, o.format, o.separator, o.choice);
    return text;
}

// On a terminal: "label N of M" on standard error, and a key stops the run
// after the current pass.
class Progress {
public:
    // The display is on only when standard error is a terminal, so a redirected run gets none of
    // its carriage-return lines.
    Progress() : shown_(::isatty(STDERR_FILENO) == 1) {}
    bool shown() const { return shown_; }
    // Run::print asks this only when no left label is waiting, so a key takes effect between
    // passes.
    bool stop_wanted() { return console_.key_waiting(); }
    void show(long label, long total) {
        if (shown_) std::cerr << "\rlabel " << label << " of " << total << std::flush;
    }
    void end() {
        if (shown_) std::cerr << '\n';
    }

private:
    bool shown_;
    TerminalConsole console_;
};

// The list's records as labels, from --first for --count records; a
// mistake in the list becomes one line naming the list, line and field.
class Run {
public:
    Run(const Options& o, std::string_view text, std::function<void(std::size_t)> let_go)
        : o_(o),
          name_(o.list.value_or("standard input")),
          list_(text, o.choice, std::move(let_go)),
          last_(o.count ? (o.first - 1 > LONG_MAX - *o.count ? LONG_MAX : o.first - 1 + *o.count) : LONG_MAX) {}

    // Reads the whole list; the labels it would print (copies counted).
    long check() {
        // count_labels reads records first to last_ and counts their copies; any mistake it meets
        // goes through naming_mistakes.
        return naming_mistakes([&] { return list_.count_labels(o_.first, last_); });
    }

    // Sends the labels through the stream; the labels sent. `total` is for
    // the progress display, 0 when not known.
    long print(MergeStream& stream, Progress& progress, long total) {
        long sent = 0;
        KeyboardMode keys;
        naming_mistakes([&] {
            list_.read(o_.first, last_, [&](const ListLabel& l) {
                // Once stopped_at_ is set, no further copy is sent, but list_.read still goes
                // through the rest of the list.
                for (int c = 0; c < l.copies && !stopped_at_; ++c) {
                    // A stop is taken only when the stream holds no left label, so a two-across
                    // pass is never split. The record in stopped_at_ is resumed whole, so any
                    // copies of it already sent come out again.
                    if (!stream.holds_a_label() && progress.stop_wanted()) stopped_at_ = l.record;
                    else {
                        // sent counts copies, and so does the check's total it is shown against.
                        progress.show(++sent, total);
                        stream.label(l.THELABEL, l.ICON);
                    }
                }
            });
        });
        // finish runs after a stop too: an odd left label gets its empty right half and the
        // epilogue is sent. An exception from the read skips it.
        stream.finish();
        return sent;
    }

    const std::string& name() const { return name_; }
    long records() const { return list_.records(); }
    long cut_lines() const { return list_.cut_lines(); }
    const AddressList& list() const { return list_; }
    std::optional<long> stopped_at() const { return stopped_at_; }

private:
    // What `reading` returns; a mistake in the list becomes a usage error
    // naming the list, a choice that does not fit it one naming the choice.
    template <class Reading>
    auto naming_mistakes(Reading reading) -> decltype(reading()) {
        try {
            return reading();
        } catch (const ListChoiceError& e) {
            // An icon choice error names --icon and the file; any other choice error keeps its own
            // message.
            throw UsageError(e.is_icon ? "--icon \"" + e.name + "\": " + e.reason : std::string(e.what()));
        } catch (const ListError& e) {
            // A list error becomes a usage error that starts with the list's name.
            throw UsageError(name_ + ", " + e.where_and_what());
        } catch (const UnprintableFields& e) {
            throw UsageError(unprintable_message(e));
        }
    }

    // The fields whose characters the label's table lacks, and those
    // characters, as they are; --translit where it gives letters.
    std::string unprintable_message(const UnprintableFields& e) const {
        const std::string hint = e.translit_helps ? " (--translit prints the nearest letters)" : "";
        // A single field lacking at most one character gets a single short line naming that field.
        if (e.count == 1 && e.character_count <= 1) return name_ + ", " + e.fields[0] + hint;
        std::string text = name_ + ": " + std::to_string(e.count) + (e.count == 1 ? " field holds" : " fields hold") +
                           " characters the label cannot print" + hint + ":";
        for (const auto& f : e.fields) text += "\n  " + f;
        // fields and characters may hold fewer entries than count and character_count, and the
        // rest are summed as "and N more".
        if (e.count > long(e.fields.size())) text += "\n  and " + std::to_string(e.count - long(e.fields.size())) + " more";
        text += "\nthe label's character table (code page 437) lacks:";
        for (const auto& c : e.characters) text += " " + c;
        if (e.character_count > long(e.characters.size())) text += " and " + std::to_string(e.character_count - long(e.characters.size())) + " more";
        return text;
    }

    const Options& o_;
    std::string name_;
    AddressList list_;
    long last_;  // the last record to print
    std::optional<long> stopped_at_;
};

void report_cut_lines(const Run& run) {
    // The message is printed only when at least one line was cut.
    if (run.cut_lines() > 0) std::cerr << "tgmerge: " << run.name() << ": " << run.cut_lines() << " lines cut at 40 characters\n";
}

void report_fitted(const Run& run) {
    for (const auto& f : run.list().fitted()) std::cerr << "tgmerge: " << run.name() << ", " << f << '\n';
    // fitted() may hold fewer contacts than fitted_count(), and the rest are given as one count.
    const long more = run.list().fitted_count() - long(run.list().fitted().size());
    if (more > 0) std::cerr << "tgmerge: " << run.name() << ": and " << more << " more contacts fitted to the label\n";
}

// Contacts with more postal addresses than a contact is read with.
void report_left_out(const Run& run) {
    for (const auto& f : run.list().left_out()) std::cerr << "tgmerge: " << run.name() << ", " << f << '\n';
    // As with fitted contacts, only a listed part is named, and the rest are counted.
    const long more = run.list().left_out_count() - long(run.list().left_out().size());
    if (more > 0) std::cerr << "tgmerge: " << run.name() << ": and " << more << " more contacts with addresses left out\n";
}

void report_skipped(const Run& run) {
    const long skipped = run.list().skipped();
    if (skipped == 0) return;
    // "or no postal address" is added only when the list has a layout name, the address-book case.
    std::cerr << "tgmerge: " << run.name() << ": " << skipped << (skipped == 1 ? " record" : " records") << " skipped: no text"
              << (run.list().layout_name().empty() ? "" : " or no postal address") << '\n';
}

void report_nothing_printed(const Run& run) {
    // When the list has records but none from --first on, the message says so.
    std::cerr << "tgmerge: " << run.name() << ": no records to print" << (run.records() > 0 ? " from --first on" : "") << "; nothing printed\n";
}

// What --check tells: how the list was read, and the first label.
void report_check(const Run& run, long labels) {
    std::cout << run.name() << ": ";
    // The layout line is printed only when the list was read with a layout.
    if (!run.list().layout_name().empty()) std::cout << "read as " << run.list().layout_name() << "; ";
    std::cout << run.records() << (run.records() == 1 ? " record, " : " records, ") << labels << (labels == 1 ? " label" : " labels") << " to print\n";
    // When the list has no first label to show, report_check stops after the counts.
    if (run.list().first_lines().empty()) return;
    std::cout << "the first label:\n";
    for (const auto& line : run.list().first_lines()) std::cout << "  " << line << '\n';
}

std::string destination(const Options& o) {
    // With -o the destination is the file, or standard output for "-"; otherwise it is the port's
    // target.
    if (o.output) return *o.output == "-" ? "standard output" : *o.output;
    return port_target(o.port);
}

// True when the bytes go to a file that is put in place only once the run
// has ended: a bad list then leaves no file whether or not it was checked
// before the first byte, so the list need not be read twice.
bool output_replaced_at_end(const Options& o) { return o.output && *o.output != "-" && !is_device_or_fifo(*o.output); }

int merge(Options& o) {
    ReadOnlyFile file = open_list(o);
    SequentialText bytes(file);
    // prepare_list may settle o.format and o.separator, which is why `o` is not const here.
    const ListText text = prepare_list(o, bytes);
    // A long list read from a file takes little memory: what has been read
    // is let go, and comes back from the file when it is read again.
    std::function<void(std::size_t)> let_go;
    // An empty `converted` means text.text views the file's bytes directly. let_go then turns
    // offsets in the text into offsets in the file by adding where the text starts, after any
    // byte-order mark. Converted text is a separate string, so all the raw bytes can be let go at
    // once.
    if (text.converted.empty()) {
        const std::size_t start = std::size_t(text.text.data() - bytes.bytes().data());
        let_go = [&bytes, start](std::size_t done) { bytes.let_go_before(start + done); };
    } else {
        bytes.let_go_before(bytes.bytes().size());
    }
    // `run` and let_go both refer to `bytes` and `text`, which stay alive until merge returns.
    Run run(o, text.text, let_go);
    Progress progress;
    // The whole list is checked before any byte goes out, and the progress
    // display needs the number of labels.
    const bool check_first = o.check || progress.shown() || !output_replaced_at_end(o);
    const long labels = check_first ? run.check() : 0;
    // With a check, an empty list is refused before any output exists; without one, this test
    // waits until after print.
    if (check_first && run.records() == 0) throw UsageError(run.name() + ": the list holds no records");
    // --check reports what a print would report, then prints the counts and the first label, and
    // never opens an output.
    if (o.check) {
        report_left_out(run);
        report_fitted(run);
        report_cut_lines(run);
        report_skipped(run);
        if (labels > 0) report_check(run, labels);
        else report_nothing_printed(run);
        return 0;
    }
    // When nothing would be printed, the output is never opened, so no printer bytes are sent and
    // no port is touched.
    if (check_first && labels == 0) {
        report_skipped(run);
        report_nothing_printed(run);
        return 0;
    }
    // With -o, both of BIOSPRT's ports are the same file port.
    BIOSPRT out = o.output ? BIOSPRT(file_port(*o.output), file_port(*o.output)) : BIOSPRT();
    // PRINTER_NUMBER is 0 when writing a file, else the --port value of 0 or 1. MergeStream stores
    // '1' in a job's port only when it is 1.
    out.PRINTER_NUMBER = std::uint16_t(o.output ? 0 : o.port);
    MergeStream stream(*o.driver, o.across, out);
    const long sent = run.print(stream, progress, labels);
    // Without a check first, an empty list is found only here, after print has read it, and before
    // the output is closed.
    if (!check_first && run.records() == 0) throw UsageError(run.name() + ": the list holds no records");
    out.close();
    progress.end();
    report_left_out(run);
    report_fitted(run);
    report_cut_lines(run);
    report_skipped(run);
    // A run stopped by a key before its first label is not reported as having nothing to print.
    if (sent == 0 && !run.stopped_at()) report_nothing_printed(run);
    // The --first value given is the record that was being sent when the key came.
    if (run.stopped_at()) std::cerr << "tgmerge: stopped by a key; resume with --first " << *run.stopped_at() << '\n';
    // The count line is left out when the progress display has already shown it.
    if (sent > 0 && !progress.shown()) std::cerr << "tgmerge: " << sent << (sent == 1 ? " label" : " labels") << " to " << destination(o) << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_tool("tgmerge", [&] {
        Options o = parse(argc, argv);
        try {
            // A DosError, such as a failing port, ends the run with its number as the exit status.
            // Its report goes to standard error when the printer bytes went to standard output, so
            // the two stay apart.
            return merge(o);
        } catch (const DosError& e) {
            // A port that failed: reported as the drivers report it.
            report_run_error(e, "tgmerge", o.output == "-" ? std::cerr : std::cout, std::cerr);
            return e.number;
        }
    });
}
