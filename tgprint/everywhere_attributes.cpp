// The printer description attributes of IPP Everywhere that PAPPL 1.3 leaves
// to the driver, and two answers it gives short, put right where libcups
// adds them to an answer (ippAddRange, ippAddString and ippAddStrings,
// defined in front of libcups's; libpappl reaches them through its
// procedure linkage table, as it does every function of libcups).
#include "tgprint/everywhere_attributes.h"

#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "tgprint/pappl_workarounds.h"

namespace tg {

namespace {

// The system whose printers answer; its TLS options say which URIs they serve.
std::atomic<pappl_system_t*> answering{nullptr};

// Whether the printers take both ipp and ipps requests from any client:
// PAPPL then names both schemes in uri-security-supported, but gives a
// client on the machine itself its ipp URI only, and one
// uri-authentication-supported value for the two schemes.
bool serves_both_schemes() {
    pappl_system_t* system = answering.load();
    return system && !(papplSystemGetOptions(system) & PAPPL_SOPTIONS_NO_TLS) && !papplSystemGetTLSOnly(system);
}

// The printer's one marking supply. tgprint only sends to the printer and
// hears nothing back: its level and capacity are unknown, -2 as the
// Printer MIB says.
void add_supply(const DriverSpec& driver, ipp_t* attrs) {
    // ESC/P label printers are dot-matrix printers, striking through an
    // ink ribbon; whether another marks with ink or toner is not known.
    const bool ribbon = driver.dialect == Dialect::Escp;
    const std::string supply = std::string("index=1;class=supplyThatIsConsumed;type=") + (ribbon ? "inkRibbon" : "unknown") +
                               ";unit=percent;maxcapacity=-2;level=-2;";
    ippAddOctetString(attrs, IPP_TAG_PRINTER, "printer-supply", supply.data(), int(supply.size()));
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description", nullptr, ribbon ? "Ink ribbon" : "Ink or toner");
}

bool is(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

}  // namespace

void add_everywhere_attributes(pappl_system_t* system, const DriverSpec& driver, ipp_t** attrs) {
    if (!*attrs) *attrs = ippNew();
    ipp_t* a = *attrs;
    // Monochrome dots: the printer has no colour rendering to choose.
    ippAddString(a, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr, "auto");
    ippAddString(a, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr, "auto");
    // No job is answered with the values it would better have asked for.
    ippAddBoolean(a, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // Only the members that say which documents and pages an override is
    // for, none that it could change: no job attribute is set apart for some
    // pages (the framework takes an overrides attribute and leaves it unused).
    static const char* const override_members[] = {"document-number", "pages"};
    ippAddStrings(a, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "overrides-supported", 2, nullptr, override_members);
    // One-sided only: a raster page is taken as it comes (PAPPL names the
    // back side only for a duplex printer, and then offers duplex in
    // urf-supported too).
    ippAddString(a, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back", nullptr, "normal");
    add_supply(driver, a);
    answering = system;
}

// libpappl must call the definitions below, not libcups's.
std::string answer_corrections_missing() {
    const std::pair<const char*, const void*> ours[] = {{"ippAddRange", reinterpret_cast<const void*>(&ippAddRange)},
                                                        {"ippAddString", reinterpret_cast<const void*>(&ippAddString)},
                                                        {"ippAddStrings", reinterpret_cast<const void*>(&ippAddStrings)}};
    for (const auto& [name, definition] : ours) {
        if (!stands_in_front(name, definition) || !pappl_calls_through_plt(name)) {
            return std::string("this libpappl does not reach tgprint's ") + name + ", which makes its printers' answers true";
        }
    }
    return {};
}

}  // namespace tg

extern "C" {

// PAPPL offers one copy of a PWG or Apple raster document, as it repeats no
// raster page itself; tgprint's raster jobs print every copy asked for.
ipp_attribute_t* ippAddRange(ipp_t* ipp, ipp_tag_t group, const char* name, int lower, int upper) {
    static const auto next = tg::next_definition<decltype(&ippAddRange)>("ippAddRange");
    if (lower == 1 && upper == 1 && tg::is(name, "copies-supported")) upper = tg::MOST_COPIES;
    return next(ipp, group, name, lower, upper);
}

// A client on the machine itself is given the printer's ipp URI only,
// while the printer serves it ipps as well; the answer names both.
ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values, const char* language,
                               const char* const* values) {
    static const auto next = tg::next_definition<decltype(&ippAddStrings)>("ippAddStrings");
    if (num_values == 1 && values && values[0] && !(value_tag & IPP_TAG_CUPS_CONST) && tg::is(name, "printer-uri-supported") &&
        std::strncmp(values[0], "ipp://", 6) == 0 && tg::serves_both_schemes()) {
        const std::string secure = std::string("ipps://") + (values[0] + 6);
        const char* const both[] = {values[0], secure.c_str()};
        return next(ipp, group, value_tag, name, 2, language, both);
    }
    return next(ipp, group, value_tag, name, num_values, language, values);
}

// ... and one uri-authentication-supported value, where each URI has one;
// and a printer that cannot be reached says so (printer_state_message.cpp).
ipp_attribute_t* ippAddString(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, const char* language, const char* value) {
    static const auto next = tg::next_definition<decltype(&ippAddString)>("ippAddString");
    if (value && std::strcmp(value, "none") == 0 && tg::is(name, "uri-authentication-supported") && tg::serves_both_schemes()) {
        static const char* const none_for_each[] = {"none", "none"};
        return ippAddStrings(ipp, group, IPP_CONST_TAG(IPP_TAG_KEYWORD), name, 2, language, none_for_each);
    }
    if (tg::is(name, "printer-state-message")) {
        // Copied: the framework hands its own words as constants.
        if (const std::string offline = tg::state_message_in_answer(value); !offline.empty()) {
            return next(ipp, group, ipp_tag_t(value_tag & ~IPP_TAG_CUPS_CONST), name, language, offline.c_str());
        }
    }
    return next(ipp, group, value_tag, name, language, value);
}

}  // extern "C"
