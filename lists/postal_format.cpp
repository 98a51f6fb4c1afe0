/*
 * Turns a postal address into label lines: its street lines, then town lines laid out by its
 * country's template, then a country line unless the country is `home`. A country is found by any
 * of its names through an index built on first use, with the last name looked up kept per thread;
 * `home` can come from the locale's environment variables. Lines are written into a caller's
 * vector whose entries are reused, and `used` counts those filled so far, so one vector serves
 * many addresses without new allocations.
 */
#include "lists/postal_format.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace tg {

namespace {

// The town line or lines of a country's addresses: %T town, %S region, %Z
// postcode, %n a new line; the text before a field prints only between
// fields that have content, so "%T, %S %Z" gives "Springfield, IL 62701"
// and "IL 62701" without a town.
constexpr const char* POSTCODE_TOWN = "%Z %T";
// The layout used when neither the address's country nor `home` is in the table below.
constexpr const char* ANY_COUNTRY = "%T %S %Z";

// `code` is the upper-case ISO 3166 alpha-2 code, compared as is with `home` and with codes taken
// from the locale.
struct Country {
    const char* code;
    const char* layout;
    const char* names;  // lower-case, parted by |: English, its own language's, neighbours'; ISO 3166 alpha-3
};

// Names must be written as folded() writes them, since lookups fold the name asked for but the
// table is indexed as it stands.
constexpr Country COUNTRIES[] = {
    {"DE", POSTCODE_TOWN, "germany|deutschland|allemagne|alemania|germania|duitsland|alemanha|deu|brd"},
    {"AT", POSTCODE_TOWN, "austria|österreich|oesterreich|autriche|oostenrijk|áustria|aut"},
    {"CH", POSTCODE_TOWN, "switzerland|schweiz|suisse|svizzera|svizra|suiza|zwitserland|suíça|che|confoederatio helvetica"},
    {"LI", POSTCODE_TOWN, "liechtenstein|lie"},
    {"FR", POSTCODE_TOWN, "france|frankreich|francia|frankrijk|frança|fra"},
    {"BE", POSTCODE_TOWN, "belgium|belgique|belgië|belgie|belgien|bélgica|belgio|bel"},
    {"NL", POSTCODE_TOWN, "netherlands|the netherlands|nederland|holland|niederlande|pays-bas|países bajos|paesi bassi|países baixos|nld"},
    {"LU", POSTCODE_TOWN, "luxembourg|luxemburg|lëtzebuerg|luxemburgo|lussemburgo|lux"},
    {"DK", POSTCODE_TOWN, "denmark|danmark|dänemark|danemark|dinamarca|danimarca|denemarken|dnk"},
    {"SE", POSTCODE_TOWN, "sweden|sverige|schweden|suède|suecia|svezia|zweden|suécia|swe"},
    {"NO", POSTCODE_TOWN, "norway|norge|noreg|norwegen|norvège|noruega|norvegia|noorwegen|nor"},
    {"FI", POSTCODE_TOWN, "finland|suomi|finnland|finlande|finlandia|finlândia|fin"},
    {"IS", POSTCODE_TOWN, "iceland|ísland|island|islande|islandia|islanda|ijsland|islândia|isl"},
    {"PL", POSTCODE_TOWN, "poland|polska|polen|pologne|polonia|polónia|pol"},
    {"CZ", POSTCODE_TOWN, "czech republic|czechia|česko|česká republika|tschechien|république tchèque|chequia|cze"},
    {"SK", POSTCODE_TOWN, "slovakia|slovensko|slowakei|slovaquie|eslovaquia|svk"},
    {"HU", POSTCODE_TOWN, "hungary|magyarország|ungarn|hongrie|hungría|ungheria|hongarije|hun"},
    {"SI", POSTCODE_TOWN, "slovenia|slovenija|slowenien|slovénie|eslovenia|svn"},
    {"HR", POSTCODE_TOWN, "croatia|hrvatska|kroatien|croatie|croacia|hrv"},
    {"RO", POSTCODE_TOWN, "romania|românia|rumänien|roumanie|rumanía|rou"},
    {"BG", POSTCODE_TOWN, "bulgaria|българия|bulgarien|bulgarie|bgr"},
    {"GR", POSTCODE_TOWN, "greece|ελλάδα|ellada|hellas|griechenland|grèce|grecia|griekenland|grécia|grc"},
    {"CY", POSTCODE_TOWN, "cyprus|κύπρος|zypern|chypre|chipre|cipro|cyp"},
    {"EE", POSTCODE_TOWN, "estonia|eesti|estland|estonie|est"},
    {"LT", POSTCODE_TOWN, "lithuania|lietuva|litauen|lituanie|lituania|ltu"},
    {"LV", "%T, %Z", "latvia|latvija|lettland|lettonie|letonia|lva"},
    {"MT", "%T %Z", "malta|malte|mlt"},
    {"IT", "%Z %T %S", "italy|italia|italien|italie|itália|ita"},
    {"ES", "%Z %T%n%S", "spain|españa|espana|spanien|espagne|spagna|spanje|espanha|esp"},
    {"PT", POSTCODE_TOWN, "portugal|portogallo|prt"},
    {"MC", POSTCODE_TOWN, "monaco|mco"},
    {"GB", "%T%n%Z",
     "united kingdom|uk|u.k.|great britain|britain|england|scotland|wales|northern ireland|vereinigtes königreich|großbritannien|"
     "grossbritannien|royaume-uni|reino unido|regno unito|verenigd koninkrijk|gbr"},
    {"IE", "%T %S%n%Z", "ireland|éire|eire|irland|irlande|irlanda|ierland|irl"},
    {"US", "%T, %S %Z",
     "united states|united states of america|usa|u.s.a.|u.s.|america|vereinigte staaten|vereinigte staaten von amerika|états-unis|"
     "etats-unis|estados unidos|stati uniti|verenigde staten"},
    {"CA", "%T %S %Z", "canada|kanada|canadá|can"},
    {"AU", "%T %S %Z", "australia|australien|australie|australië|austrália|aus"},
    {"NZ", "%T %Z", "new zealand|aotearoa|neuseeland|nouvelle-zélande|nueva zelanda|nuova zelanda|nieuw-zeeland|nova zelândia|nzl"},
    {"JP", "%T, %S %Z", "japan|日本|nippon|nihon|japon|japón|giappone|japão|jpn"},
    {"BR", "%T - %S%n%Z", "brazil|brasil|brasilien|brésil|brasile|brazilië|bra"},
    {"MX", "%Z %T, %S", "mexico|méxico|mexiko|mexique|messico|mex"},
    {"AR", "%Z %T, %S", "argentina|argentinien|argentine|arg"},
    {"ZA", "%T%n%Z", "south africa|suid-afrika|südafrika|afrique du sud|sudáfrica|sudafrica|zaf"},
    {"TR", POSTCODE_TOWN, "turkey|türkiye|turkiye|türkei|turquie|turquía|turchia|tur"},
    {"IL", POSTCODE_TOWN, "israel|isr"},
};

// Lower case for ASCII and the capitals of Latin-1 ("Österreich", "Éire"),
// the rest as written; blanks at the ends dropped.
std::string folded(std::string_view s) {
    // Leading dots are dropped but trailing ones kept, so " U.S.A. " folds to "u.s.a.", which the
    // table holds.
    const std::size_t begin = s.find_first_not_of(" \t.");
    if (begin == std::string_view::npos) return "";
    const std::size_t end = s.find_last_not_of(" \t");
    std::string out(s.substr(begin, end - begin + 1));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        // In UTF-8 the Latin-1 capitals À to Þ are C3 80 to C3 9E and their small letters lie 0x20
        // above: "Ö" (C3 96) becomes "ö" (C3 B6). 0x97 is the multiplication sign, which has no
        // small letter.
        if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) out[++i] = char(next + 0x20);
        else out[i] = char(std::tolower(c));
    }
    return out;
}

// A function-local static, so the index is built once, on the first lookup. Keys are each
// lower-cased code and each name; emplace keeps the first country for a key that repeats.
const std::unordered_map<std::string, const Country*>& countries_by_name() {
    static const auto index = [] {
        std::unordered_map<std::string, const Country*> names;
        for (const Country& c : COUNTRIES) {
            std::string code = c.code;
            for (char& ch : code) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            names.emplace(code, &c);
            const std::string_view all = c.names;
            // Running to `at <= size` takes the name after the last bar; `bar` is the end when no
            // bar is left, so `at` steps past the end and the loop stops.
            for (std::size_t at = 0; at <= all.size();) {
                const std::size_t bar = std::min(all.find('|', at), all.size());
                names.emplace(std::string(all.substr(at, bar - at)), &c);
                at = bar + 1;
            }
        }
        return names;
    }();
    return index;
}

// The cache compares the name as written, not folded, so "Germany" and "GERMANY" are looked up
// separately; a name not found is cached as nullptr too. Being thread_local, it needs no lock.
const Country* country_named(std::string_view name) {
    // An address book names a few countries over and over: the last one
    // named is kept at hand.
    thread_local std::string last_name;
    thread_local const Country* last = nullptr;
    if (!last_name.empty() && name == last_name) return last;
    const auto& names = countries_by_name();
    const auto found = names.find(folded(name));
    last_name.assign(name);
    last = found == names.end() ? nullptr : found->second;
    return last;
}

// An exact match with the upper-case code: "de" finds nothing here.
const Country* country_of_code(const std::string& code) {
    for (const Country& c : COUNTRIES) {
        if (code == c.code) return &c;
    }
    return nullptr;
}

// The next line of `into`, its memory reused.
PostalLine& next_line(std::vector<PostalLine>& into, std::size_t& used, LinePart part) {
    // The vector only grows when every entry is in use; an entry taken again keeps its string's
    // capacity.
    if (used == into.size()) into.emplace_back();
    PostalLine& line = into[used++];
    line.part = part;
    line.text.clear();
    return line;
}

// The town lines of `layout` filled from the address.
void town_lines(std::string_view layout, const PostalAddress& a, std::vector<PostalLine>& into, std::size_t& used) {
    // `before` gathers the literal text since the last field; it is printed only when the line
    // already has text and the next field has some. For "%T, %S %Z" with no town: ", " is dropped
    // before "IL", then " " joins "IL 62701".
    std::string* line = &next_line(into, used, LinePart::Town).text;
    std::string_view before;
    std::size_t before_at = 0;
    const auto end_line = [&] {
        // An empty line gives its entry back, so the next line takes the same one.
        if (!has_text(*line)) --used;  // the line is taken again
        line = &next_line(into, used, LinePart::Town).text;
        before = {};
    };
    for (std::size_t i = 0; i < layout.size(); ++i) {
        // A '%' at the layout's very end counts as literal text.
        if (layout[i] != '%' || i + 1 == layout.size()) {
            if (before.empty()) before_at = i;
            before = layout.substr(before_at, i + 1 - before_at);
            continue;
        }
        const char field = layout[++i];
        if (field == 'n') {
            end_line();
            continue;
        }
        // Any field letter other than T, S and n reads the postcode.
        std::string_view value = field == 'T' ? a.town : field == 'S' ? a.region : a.postcode;
        // A region on a line of its own that only repeats the town ("28001
        // Madrid", "Madrid") is left out; beside the town ("New York, New
        // York") it is the state's name.
        if (field == 'S' && line->empty() && folded(value) == folded(a.town)) value = {};
        if (has_text(value)) {
            if (!line->empty()) *line += before;
            *line += value;
        }
        before = {};
    }
    // The last line is given back when it has no text, leaving `used` at the lines with content.
    if (!has_text(*line)) --used;
}

}  // namespace

// "" for a name in no language the table knows.
std::string country_code(std::string_view name) {
    const Country* c = country_named(name);
    return c ? c->code : "";
}

// "de_DE.UTF-8" gives "DE"; a value with fewer than two characters after its underscore, or none
// at all, gives "".
std::string home_country_of_locale() {
    // The C library's order: LC_ALL over LC_ADDRESS over LANG.
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_ADDRESS", "LANG"}) {
        value = std::getenv(name);
        if (value && *value) break;
    }
    if (!value) return "";
    const std::string_view locale = value;
    const std::size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos || underscore + 3 > locale.size()) return "";
    std::string code(locale.substr(underscore + 1, 2));
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    // A code that is not in the table is still kept when it starts with a letter, so it can match
    // an address's country.
    return country_of_code(code) || std::isalpha(static_cast<unsigned char>(code[0])) ? code : "";
}

// Appends after what `into` holds; town_lines may step `used` back below the vector's size, and
// resize drops the entries that were given back.
void postal_lines(const PostalAddress& a, const std::string& home, std::vector<PostalLine>& into) {
    std::size_t used = into.size();
    postal_lines(a, home, into, used);
    into.resize(used);
}

// This form leaves the vector's size alone, so a caller can fill several addresses into the same
// entries and count them by `used`.
void postal_lines(const PostalAddress& a, const std::string& home, std::vector<PostalLine>& into, std::size_t& used) {
    for (const std::string_view s : a.street) {
        if (has_text(s)) next_line(into, used, LinePart::Street).text.assign(s);
    }
    // `home` chooses the layout only when the address names no country; a name the table lacks
    // gets ANY_COUNTRY, not the home layout.
    const Country* country = has_text(a.country) ? country_named(a.country) : country_of_code(home);
    town_lines(country ? country->layout : ANY_COUNTRY, a, into, used);
    // An unknown country name never equals `home`, so its line is always printed as the address
    // wrote it.
    const bool at_home = country && !home.empty() && home == country->code;
    if (has_text(a.country) && !at_home) next_line(into, used, LinePart::Country).text.assign(a.country);
}

}  // namespace tg
