/*
 * Keeps one table of label settings, built on first use, and turns it into a driver's IPP
 * NAME-supported and NAME-default attributes and vendor names, the English title strings, and the
 * command's help lines. Each setting is one of three kinds: a number range with a default, keyword
 * choices whose first is the default, or free text with an empty default. setting_choices looks up
 * one setting's keywords.
 */
#include "tgprint/label_settings.h"

#include <algorithm>
#include <climits>

namespace tg {

namespace {

// Number uses low, high and otherwise; Choice uses choices; Text uses neither.
enum class Kind { Number, Choice, Text };

struct Choice {
    const char* keyword;
    const char* title;  // nullptr: the keyword says it (the other spellings of yes and no)
};

struct LabelSetting {
    const char* name;
    Kind kind;
    const char* title;  // on the web page
    const char* help;   // in `tgprint options`
    int low = 0, high = 0, otherwise = 0;  // Number
    std::vector<Choice> choices = {};      // Choice: the first is the default
    // Such a setting is left out of the attributes of a driver that does not print two across, but
    // still appears in the help.
    bool two_across_only = false;
    bool icons = false;                    // the icon folder's pictures follow the choices
};

// The untitled spellings are offered as values but get no title string and are not listed in the
// help.
const std::vector<Choice> YES_NO = {{"no", "No"}, {"yes", "Yes"}, {"false", nullptr}, {"true", nullptr}, {"off", nullptr}, {"on", nullptr}};

// Yes, no, or as the document itself says: `auto`, the default, first.
std::vector<Choice> auto_yes_no(const char* auto_title) {
    // auto_yes_no gives auto, no, yes, false, true, off, on, so auto is the default.
    std::vector<Choice> choices = {{"auto", auto_title}};
    choices.insert(choices.end(), YES_NO.begin(), YES_NO.end());
    return choices;
}

const std::vector<LabelSetting>& settings() {
    // The order here is the order of attributes, titles and help lines. The help texts holding
    // {FONT_SUMMARY} and {TWO_ACROSS} pass through with_driver_facts in label_settings_help.
    static const std::vector<LabelSetting> table = {
        {"tagwell-font", Kind::Number, "Font or colour (0: plain)", "the label's font or colour, by driver: {FONT_SUMMARY}", 0, 255, 0},
        {"tagwell-copies", Kind::Number, "Copies of each label", "copies of each label", 1, 32767, 1},
        {"tagwell-across", Kind::Number, "Labels across", "{TWO_ACROSS}: labels side by side", 1, 2, 1, {}, true},
        {"tagwell-header", Kind::Choice, "First row of a list names the columns",
         "the first row of a CSV list names its columns; auto: when it looks like names of columns", 0, 0, 0,
         auto_yes_no("When it looks like names of columns")},
        {"tagwell-icon", Kind::Choice, "Icon on every label", "none, or the name of a picture in the icon folder", 0, 0, 0,
         {{"none", "None"}}, false, true},
        {"tagwell-picture", Kind::Choice, "A picture prints as", "a picture sent prints fitted to the label, or as the icon of a label", 0, 0,
         0, {{"picture", "The picture, fitted to the label"}, {"icon", "The icon of a label"}}},
        {"tagwell-format", Kind::Choice, "A list is", "how a list is read; auto: by its content", 0, 0, 0,
         {{"auto", "Known by its content"}, {"csv", "CSV"}, {"tsv", "Tab-separated"}, {"text", "Text, records parted by blank lines"},
          {"vcard", "vCard contacts"}}},
        {"tagwell-separator", Kind::Choice, "CSV field separator", "the field separator of a CSV list; auto: the one its first line holds most of",
         0, 0, 0, {{"auto", "The one the first line holds most of"}, {"comma", "Comma"}, {"semicolon", "Semicolon"}}},
        {"tagwell-encoding", Kind::Text, "Character set of lists (empty: UTF-8, else Windows-1252)",
         "the character set of a list, as WINDOWS-1252; empty: UTF-8, else Windows-1252"},
        {"tagwell-fields", Kind::Text, "Columns for label lines 1 to 6 (names or numbers, parted by commas)",
         "the columns that make label lines 1 to 6, parted by commas"},
        {"tagwell-lines", Kind::Text, "Label lines as templates, parted by | ({First Name} {Last Name}|{City})",
         "label lines as templates parted by |, as {First Name} {Last Name}|{City}"},
        {"tagwell-copies-field", Kind::Text, "Column giving each label's copies (empty: the copies setting)",
         "the column giving each label's copies"},
        {"tagwell-first", Kind::Number, "First record printed", "the first record printed", 1, INT_MAX, 1},
        {"tagwell-count", Kind::Number, "Records printed (0: all)", "how many records print; 0: all", 0, INT_MAX, 0},
        {"tagwell-every-address", Kind::Choice, "A label for each postal address of a contact",
         "a label for each postal address of a contact, not the first only", 0, 0, 0, YES_NO},
        {"tagwell-translit", Kind::Choice, "Nearest letters for characters the label lacks",
         "print the nearest letters for characters the label's table lacks", 0, 0, 0, YES_NO},
        {"tagwell-cut", Kind::Choice, "Cut lines longer than 40 characters", "cut lines longer than 40 characters instead of refusing the list",
         0, 0, 0, YES_NO},
    };
    return table;
}

std::string quoted(const std::string& text) {
    std::string q = "\"";
    // A backslash goes before each quote and backslash: a"b becomes "a\"b".
    for (const char c : text) q += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return q + "\"";
}

}  // namespace

void add_label_setting_attributes(const DriverSpec& driver, const IconFiles& icons, pappl_pr_driver_data_t* data, ipp_t** attrs) {
    // A set passed in is added to; a new one is made only when none was passed.
    if (!*attrs) *attrs = ippNew();
    for (const LabelSetting& s : settings()) {
        if (s.two_across_only && !prints_two_across(driver)) continue;
        // Each setting added takes the next vendor slot, so num_vendor grows by one per setting,
        // 17 at most with this table.
        data->vendor[data->num_vendor++] = s.name;
        const std::string supported = std::string(s.name) + "-supported", otherwise = std::string(s.name) + "-default";
        switch (s.kind) {
            case Kind::Number:
                // A number setting offers its range, e.g. tagwell-copies from 1 to 32767 with
                // default 1.
                ippAddRange(*attrs, IPP_TAG_PRINTER, supported.c_str(), s.low, s.high);
                ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, otherwise.c_str(), s.otherwise);
                break;
            case Kind::Choice: {
                std::vector<const char*> values;
                for (const Choice& c : s.choices) values.push_back(c.keyword);
                // Icon keywords follow the table's choices, so none stays first and stays the
                // default.
                if (s.icons) {
                    for (const auto& icon : icons) values.push_back(icon.first.c_str());
                }
                ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), int(values.size()), nullptr, values.data());
                // The default is the first choice: no for the yes/no settings, auto for the
                // auto_yes_no ones.
                ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, otherwise.c_str(), nullptr, s.choices.front().keyword);
                break;
            }
            case Kind::Text:  // no NAME-supported: the web page shows a text field
                ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, otherwise.c_str(), nullptr, "");
                break;
        }
    }
}

std::string label_setting_titles() {
    std::string strings;
    for (const LabelSetting& s : settings()) {
        // Each setting gives a line like "tagwell-cut" = "Cut lines longer than 40 characters";
        // and each titled choice a line keyed by NAME.keyword, e.g. "tagwell-format.csv" = "CSV";.
        strings += quoted(s.name) + " = " + quoted(s.title) + ";\n";
        for (const Choice& c : s.choices) {
            if (c.title) strings += quoted(std::string(s.name) + "." + c.keyword) + " = " + quoted(c.title) + ";\n";
        }
    }
    return strings;
}

// An unknown name, or a number or text setting, gives an empty list; tagwell-header gives auto,
// no, yes, false, true, off, on.
std::vector<std::string> setting_choices(const char* name) {
    std::vector<std::string> keywords;
    for (const LabelSetting& s : settings()) {
        if (std::string(s.name) != name) continue;
        for (const Choice& c : s.choices) keywords.emplace_back(c.keyword);
    }
    return keywords;
}

std::string label_settings_help() {
    std::string help;
    for (const LabelSetting& s : settings()) {
        std::string values;
        // Numbers show their range, e.g. 1 to 2 for tagwell-across, and text shows TEXT; choices
        // add their titled keywords joined by or, so tagwell-format gives auto or csv or tsv or
        // text or vcard.
        if (s.kind == Kind::Number) values = std::to_string(s.low) + " to " + std::to_string(s.high);
        if (s.kind == Kind::Text) values = "TEXT";
        for (const Choice& c : s.choices) {
            if (c.title) values += (values.empty() ? "" : " or ") + std::string(c.keyword);
        }
        if (s.icons) values += " or an icon's name";
        // A setting counts as yes/no when one of its keywords is true, as every setting built on
        // YES_NO has.
        const bool yes_no = std::any_of(s.choices.begin(), s.choices.end(), [](const Choice& c) { return std::string(c.keyword) == "true"; });
        if (yes_no) values += " (also true/false, on/off, 1/0)";
        // For tagwell-cut this yields -o tagwell-cut=no or yes (also true/false, on/off, 1/0)
        // followed by its help in parentheses.
        help += "  -o " + std::string(s.name) + "=" + values + " (" + with_driver_facts(s.help) + ")\n";
    }
    return help;
}

}  // namespace tg
