#include "lists/list_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lists/address_list.h"
#include "lists/list_text.h"
#include "lists/vcard.h"

namespace tg {

namespace {

bool has_content(std::string_view text) { return has_text(text); }

// The lines of `text` parted at its line breaks, empty ones left out, as
// elements `used` on of `into`.
void add_lines(std::string_view text, long line, std::string_view field, std::vector<MadeLine>& into, std::size_t& used,
               LinePart kind = LinePart::Other) {
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = line_end(text, at);
        const std::string_view part = text.substr(at, end - at);
        if (has_text(part)) {  // a part holds no line break
            if (used == into.size()) into.emplace_back();
            MadeLine& made = into[used++];
            made.text.assign(part);
            made.line = line;
            made.field = field;
            made.part = kind;
        }
        at = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++at;
    }
}

long line_of(const std::vector<ListField>& record) { return record.empty() ? 0 : record[0].line; }

class TemplateLayout : public LabelLayout {
public:
    TemplateLayout(const std::vector<std::string>& sources, const std::vector<ListField>* header) {
        for (const auto& s : sources) {
            lines_.emplace_back(s);
            lines_.back().resolve(header, true);
        }
    }
    std::string name() const override { return ""; }
    std::size_t lines_of(const std::vector<ListField>& record, std::vector<MadeLine>& made, int address) const override {
        if (address > 0) return 0;
        std::size_t used = 0;
        for (const auto& t : lines_) {
            bool all_empty = false;
            t.expand(record, text_, all_empty);
            if (!all_empty) add_lines(text_, line_of(record), t.source(), made, used);
        }
        return used;
    }

private:
    std::vector<LineTemplate> lines_;
    mutable std::string text_;
};

// One way to write a part of the label: the first of its alternatives whose
// fields are not all empty.
using Alternatives = std::vector<std::vector<std::string>>;

// The first column of each name in `header`, as a template finds it.
using ColumnIndex = std::unordered_map<std::string_view, std::size_t>;

ColumnIndex column_index(const std::vector<ListField>& header) {
    ColumnIndex index;
    for (std::size_t i = 0; i < header.size(); ++i) index.emplace(header[i].text, i);
    return index;
}

// The columns of one postal address of an export.
struct PostalColumns {
    std::vector<std::string> street;  // in the order they print
    std::string town, region, postcode, country;
    std::string formatted;  // the whole address as one text, where the export gives one; "" none
};

class ExportLayout : public LabelLayout {
public:
    ExportLayout(std::string name, const std::vector<ListField>& header, Alternatives names, Alternatives organisations,
                 const std::vector<PostalColumns>& addresses, std::string home)
        : name_(std::move(name)), names_(resolved(names, header)), organisations_(resolved(organisations, header)), home_(std::move(home)) {
        // An export may have thousands of addresses: each finds its columns
        // by name once, and a record walks only the columns with content.
        const ColumnIndex index = column_index(header);
        const auto column = [&](const std::string& column_name) {
            const auto found = index.find(column_name);
            return found == index.end() ? SIZE_MAX : found->second;
        };
        for (std::size_t a = 0; a < addresses.size(); ++a) {
            const PostalColumns& p = addresses[a];
            Address address{{}, column(p.town), column(p.region), column(p.postcode), column(p.country), column(p.formatted)};
            for (const auto& s : p.street) address.street.push_back(column(s));
            std::vector<std::size_t> all = address.street;
            all.insert(all.end(), {address.town, address.region, address.postcode, address.country, address.formatted});
            for (const std::size_t c : all) {
                if (c == SIZE_MAX) continue;
                if (c >= addresses_of_column_.size()) addresses_of_column_.resize(c + 1);
                if (addresses_of_column_[c].empty() || addresses_of_column_[c].back() != a) addresses_of_column_[c].push_back(a);
            }
            addresses_.push_back(std::move(address));
        }
    }
    std::string name() const override { return name_; }
    std::size_t lines_of(const std::vector<ListField>& record, std::vector<MadeLine>& made, int which) const override {
        // Only addresses with a field of content can make lines: found from
        // the record's own fields, so that a record costs its size, not the
        // header's. The next address of a contact goes on from the last.
        if (which == 0 || which != next_which_) {
            addresses_with_content(record, with_content_);
            next_candidate_ = 0, next_which_ = 0;
        }
        bool found = false;
        for (int skip = which - next_which_; !found && next_candidate_ < with_content_.size(); ++next_candidate_) {
            found = address_lines(addresses_[with_content_[next_candidate_]], record) && skip-- == 0;
        }
        if (!found) return 0;
        --next_candidate_;
        ++next_candidate_, next_which_ = which + 1;
        std::size_t used = 0;
        const long line = line_of(record);
        first_with_content(names_, record, line, LinePart::Name, made, used);
        const std::size_t names = used;
        first_with_content(organisations_, record, line, LinePart::Organisation, made, used);
        // A company's own card names the company once.
        if (names == 1 && used == 2 && same_text(made[0].text, made[1].text)) used = 1;
        for (std::size_t i = 0; i < address_used_; ++i) {
            if (used == made.size()) made.emplace_back();
            MadeLine& m = made[used++];
            m.text.assign(address_[i].text);
            m.line = line;
            m.field = "address";
            m.part = address_[i].part;
        }
        return used;
    }

private:
    using Resolved = std::vector<std::vector<LineTemplate>>;
    // A postal address's columns in the list; SIZE_MAX where it has none.
    struct Address {
        std::vector<std::size_t> street;
        std::size_t town, region, postcode, country, formatted;
    };
    static Resolved resolved(const Alternatives& alternatives, const std::vector<ListField>& header) {
        Resolved r;
        for (const auto& lines : alternatives) {
            r.emplace_back();
            for (const auto& source : lines) {
                r.back().emplace_back(source);
                r.back().back().resolve(&header, false);
            }
        }
        return r;
    }
    static bool same_text(const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
    // The lines of the first alternative with content, after `used` lines
    // of `into`.
    bool first_with_content(const Resolved& alternatives, const std::vector<ListField>& record, long line, LinePart part,
                            std::vector<MadeLine>& into, std::size_t& used) const {
        for (const auto& lines : alternatives) {
            const std::size_t before = used;
            for (const auto& t : lines) {
                bool all_empty = false;
                t.expand(record, expanded_, all_empty);
                if (!all_empty) add_lines(expanded_, line, t.source(), into, used, part);
            }
            if (used > before) return true;
        }
        return false;
    }
    static std::string_view field(const std::vector<ListField>& record, std::size_t column) {
        return column < record.size() ? std::string_view(record[column].text) : std::string_view();
    }
    // The address's lines into address_, as its country writes them: from
    // its parts, or, when it has only one text, that text's lines. A part
    // that holds line breaks (a street of two lines) gives a line each.
    bool address_lines(const Address& a, const std::vector<ListField>& record) const {
        PostalAddress& p = postal_;
        p.street.clear();
        p.town = field(record, a.town), p.region = field(record, a.region), p.postcode = field(record, a.postcode), p.country = field(record, a.country);
        for (const std::size_t s : a.street) {
            const std::string_view text = field(record, s);
            for (std::size_t at = 0; at <= text.size();) {
                const std::size_t end = line_end(text, at);
                p.street.push_back(text.substr(at, end - at));
                at = end + 1;
            }
        }
        address_used_ = 0;
        postal_lines(p, home_, address_, address_used_);
        if (address_used_ > 0) return true;
        std::vector<MadeLine> lines;
        std::size_t used = 0;
        add_lines(field(record, a.formatted), 0, "", lines, used, LinePart::Other);
        for (std::size_t i = 0; i < used; ++i) {
            if (address_used_ == address_.size()) address_.emplace_back();
            address_[address_used_++] = {LinePart::Other, lines[i].text};
        }
        return address_used_ > 0;
    }
    // The addresses, in their order, that have a field with content in `record`.
    void addresses_with_content(const std::vector<ListField>& record, std::vector<std::size_t>& found) const {
        found.clear();
        for (std::size_t c = 0; c < std::min(record.size(), addresses_of_column_.size()); ++c) {
            if (!addresses_of_column_[c].empty() && has_content(record[c].text)) {
                found.insert(found.end(), addresses_of_column_[c].begin(), addresses_of_column_[c].end());
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    std::string name_;
    Resolved names_, organisations_;
    std::string home_;
    std::vector<Address> addresses_;
    std::vector<std::vector<std::size_t>> addresses_of_column_;  // the addresses that use each column
    // Where the last record's addresses stand: those with content, and
    // which of them the next address asked for begins at.
    mutable std::vector<std::size_t> with_content_;
    mutable std::size_t next_candidate_ = 0;
    mutable int next_which_ = 0;
    // The address's lines, the first `address_used_` of them; its parts; a
    // line of a template: their memory reused.
    mutable std::vector<PostalLine> address_;
    mutable std::size_t address_used_ = 0;
    mutable PostalAddress postal_;
    mutable std::string expanded_;
};

bool has_column(const std::vector<ListField>& header, const std::string& name) {
    return std::any_of(header.begin(), header.end(), [&](const ListField& f) { return f.text == name; });
}

// Google's numbered addresses ("Address 1 - Street" ...), which vCard
// contacts are read into too: the formatted address where Google gives
// only that.
std::vector<PostalColumns> numbered_addresses(const std::vector<ListField>& header) {
    const ColumnIndex index = column_index(header);
    const auto has = [&](const std::string& name) { return index.contains(name); };
    std::vector<PostalColumns> a;
    for (int n = 1; has("Address " + std::to_string(n) + " - Street") || has("Address " + std::to_string(n) + " - Formatted"); ++n) {
        const std::string p = "Address " + std::to_string(n) + " - ";
        a.push_back({{p + "Street", p + "Extended Address", p + "PO Box"}, p + "City", p + "Region", p + "Postal Code", p + "Country", p + "Formatted"});
    }
    return a;
}

// ------------------------------------------------- exports in other languages

// The header names of the Outlook, Google and Thunderbird exports in a
// language, each with its English name. Outlook's and Google's share a
// table (Google writes the names of an Outlook export); Thunderbird names
// its columns its own way.
struct Language {
    const char* name;
    std::vector<std::pair<std::string_view, std::string_view>> outlook, thunderbird;
    std::string_view address;  // Google's "Address" of "Address 1 - Street"
    std::vector<std::pair<std::string_view, std::string_view>> address_parts;
};

// Outlook's three addresses: the English names of their columns, in the
// order of `words`' forms (street, street 2, street 3, city, state, postcode,
// country), for the business, home and other address.
std::vector<std::pair<std::string_view, std::string_view>> outlook_names(std::initializer_list<std::pair<std::string_view, std::string_view>> names,
                                                                         std::initializer_list<std::array<std::string_view, 7>> addresses) {
    static const std::array<std::array<std::string_view, 7>, 3> ENGLISH = {{
        {"Business Street", "Business Street 2", "Business Street 3", "Business City", "Business State", "Business Postal Code", "Business Country/Region"},
        {"Home Street", "Home Street 2", "Home Street 3", "Home City", "Home State", "Home Postal Code", "Home Country/Region"},
        {"Other Street", "Other Street 2", "Other Street 3", "Other City", "Other State", "Other Postal Code", "Other Country/Region"},
    }};
    std::vector<std::pair<std::string_view, std::string_view>> all(names);
    std::size_t kind = 0;
    for (const auto& local : addresses) {
        for (std::size_t i = 0; i < 7; ++i) all.emplace_back(local[i], ENGLISH[kind % 3][i]);
        ++kind;
    }
    return all;
}

// Thunderbird's two addresses likewise: address, address 2, city, state,
// zip code, country, for home and work.
std::vector<std::pair<std::string_view, std::string_view>> thunderbird_names(std::initializer_list<std::pair<std::string_view, std::string_view>> names,
                                                                             std::array<std::string_view, 6> home, std::array<std::string_view, 6> work) {
    static const std::array<std::string_view, 6> HOME = {"Home Address", "Home Address 2", "Home City", "Home State", "Home ZipCode", "Home Country"};
    static const std::array<std::string_view, 6> WORK = {"Work Address", "Work Address 2", "Work City", "Work State", "Work ZipCode", "Work Country"};
    std::vector<std::pair<std::string_view, std::string_view>> all(names);
    for (std::size_t i = 0; i < 6; ++i) all.emplace_back(home[i], HOME[i]), all.emplace_back(work[i], WORK[i]);
    return all;
}

const std::vector<Language>& languages() {
    static const std::vector<Language> all = {
        {"German",
         outlook_names({{"Anrede", "Title"}, {"Vorname", "First Name"}, {"Weitere Vornamen", "Middle Name"}, {"Nachname", "Last Name"},
                        {"Suffix", "Suffix"}, {"Firma", "Company"}, {"Name", "Name"}, {"Organisation", "Organization Name"}},
                       {{"Straße geschäftlich", "Straße geschäftlich 2", "Straße geschäftlich 3", "Ort geschäftlich", "Region geschäftlich",
                         "Postleitzahl geschäftlich", "Land/Region geschäftlich"},
                        {"Straße privat", "Straße privat 2", "Straße privat 3", "Ort privat", "Bundesland/Kanton privat", "Postleitzahl privat",
                         "Land/Region privat"},
                        {"Weitere Straße", "Weitere Straße 2", "Weitere Straße 3", "Weiterer Ort", "Weiteres/r Bundesland/Kanton",
                         "Weitere Postleitzahl", "Weiteres/r Land/Region"}}),
         thunderbird_names({{"Vorname", "First Name"}, {"Nachname", "Last Name"}, {"Anzeigename", "Display Name"}, {"Organisation", "Organization"}},
                           {"Privat: Adresse", "Privat: Adresse 2", "Privat: Ort", "Privat: Bundesland", "Privat: PLZ", "Privat: Land"},
                           {"Dienstlich: Adresse", "Dienstlich: Adresse 2", "Dienstlich: Ort", "Dienstlich: Bundesland", "Dienstlich: PLZ",
                            "Dienstlich: Land"}),
         "Adresse",
         {{"Straße", "Street"}, {"Ort", "City"}, {"Postfach", "PO Box"}, {"Region", "Region"}, {"Postleitzahl", "Postal Code"},
          {"Land", "Country"}, {"Adresszusatz", "Extended Address"}, {"Formatiert", "Formatted"}}},
        {"French",
         outlook_names({{"Titre", "Title"}, {"Prénom", "First Name"}, {"Deuxième prénom", "Middle Name"}, {"Nom", "Last Name"},
                        {"Suffixe", "Suffix"}, {"Société", "Company"}},
                       {{"Rue (bureau)", "Rue (bureau) 2", "Rue (bureau) 3", "Ville (bureau)", "Dép/Région (bureau)", "Code postal (bureau)",
                         "Pays/Région (bureau)"},
                        {"Rue (domicile)", "Rue (domicile) 2", "Rue (domicile) 3", "Ville (domicile)", "Dép/Région (domicile)",
                         "Code postal (domicile)", "Pays/Région (domicile)"},
                        {"Rue (autre)", "Rue (autre) 2", "Rue (autre) 3", "Ville (autre)", "Dép/Région (autre)", "Code postal (autre)",
                         "Pays/Région (autre)"}}),
         thunderbird_names({{"Prénom", "First Name"}, {"Nom de famille", "Last Name"}, {"Nom à afficher", "Display Name"}, {"Société", "Organization"}},
                           {"Adresse privée", "Adresse privée 2", "Ville", "Pays/État", "Code postal", "Pays/Région"},
                           {"Adresse professionnelle", "Adresse professionnelle 2", "Ville (bureau)", "Pays/État (bureau)",
                            "Code postal (bureau)", "Pays/Région (bureau)"}),
         "Adresse",
         {{"Rue", "Street"}, {"Ville", "City"}, {"Boîte postale", "PO Box"}, {"Région", "Region"}, {"Code postal", "Postal Code"},
          {"Pays", "Country"}, {"Complément d'adresse", "Extended Address"}, {"Mise en forme", "Formatted"}}},
        {"Spanish",
         outlook_names({{"Tratamiento", "Title"}, {"Nombre", "First Name"}, {"Segundo nombre", "Middle Name"}, {"Apellidos", "Last Name"},
                        {"Sufijo", "Suffix"}, {"Organización", "Company"}, {"Compañía", "Company"}},
                       {{"Calle del trabajo", "Calle del trabajo 2", "Calle del trabajo 3", "Ciudad de trabajo", "Provincia o estado de trabajo",
                         "Código postal de trabajo", "País o región de trabajo"},
                        {"Calle del domicilio", "Calle del domicilio 2", "Calle del domicilio 3", "Ciudad de residencia",
                         "Provincia o estado de residencia", "Código postal de residencia", "País o región de residencia"},
                        {"Otra calle", "Otra calle 2", "Otra calle 3", "Otra ciudad", "Otra provincia o estado", "Otro código postal",
                         "Otro país o región"}}),
         thunderbird_names({{"Nombre", "First Name"}, {"Apellidos", "Last Name"}, {"Nombre mostrado", "Display Name"}, {"Organización", "Organization"}},
                           {"Dirección particular", "Dirección particular 2", "Ciudad particular", "Provincia particular",
                            "Código postal particular", "País particular"},
                           {"Dirección de trabajo", "Dirección de trabajo 2", "Ciudad de trabajo", "Provincia de trabajo",
                            "Código postal de trabajo", "País de trabajo"}),
         "Dirección",
         {{"Calle", "Street"}, {"Ciudad", "City"}, {"Apartado postal", "PO Box"}, {"Región", "Region"}, {"Código postal", "Postal Code"},
          {"País", "Country"}, {"Dirección ampliada", "Extended Address"}, {"Con formato", "Formatted"}}},
        {"Italian",
         outlook_names({{"Titolo", "Title"}, {"Nome", "First Name"}, {"Secondo nome", "Middle Name"}, {"Cognome", "Last Name"},
                        {"Titolo accademico", "Suffix"}, {"Società", "Company"}},
                       {{"Via (uff.)", "Via (uff.) 2", "Via (uff.) 3", "Città (uff.)", "Provincia (uff.)", "CAP (uff.)",
                         "Paese/area geografica (uff.)"},
                        {"Via (ab.)", "Via (ab.) 2", "Via (ab.) 3", "Città (ab.)", "Provincia (ab.)", "CAP (ab.)", "Paese/area geografica (ab.)"},
                        {"Altra via", "Altra via 2", "Altra via 3", "Altra città", "Altra provincia", "Altro CAP", "Altro paese/area geografica"}}),
         thunderbird_names({{"Nome", "First Name"}, {"Cognome", "Last Name"}, {"Nome visualizzato", "Display Name"}, {"Organizzazione", "Organization"}},
                           {"Indirizzo (casa)", "Indirizzo 2 (casa)", "Città (casa)", "Provincia (casa)", "CAP (casa)", "Nazione (casa)"},
                           {"Indirizzo (lavoro)", "Indirizzo 2 (lavoro)", "Città (lavoro)", "Provincia (lavoro)", "CAP (lavoro)",
                            "Nazione (lavoro)"}),
         "Indirizzo",
         {{"Via", "Street"}, {"Città", "City"}, {"Casella postale", "PO Box"}, {"Regione", "Region"}, {"CAP", "Postal Code"},
          {"Paese", "Country"}, {"Indirizzo esteso", "Extended Address"}, {"Formattato", "Formatted"}}},
        {"Dutch",
         outlook_names({{"Titel", "Title"}, {"Voornaam", "First Name"}, {"Middelste naam", "Middle Name"}, {"Achternaam", "Last Name"},
                        {"Achtervoegsel", "Suffix"}, {"Bedrijf", "Company"}},
                       {{"Straat (werk)", "Straat 2 (werk)", "Straat 3 (werk)", "Plaats (werk)", "Provincie (werk)", "Postcode (werk)",
                         "Land/regio (werk)"},
                        {"Straat (thuis)", "Straat 2 (thuis)", "Straat 3 (thuis)", "Plaats (thuis)", "Provincie (thuis)", "Postcode (thuis)",
                         "Land/regio (thuis)"},
                        {"Straat (overig)", "Straat 2 (overig)", "Straat 3 (overig)", "Plaats (overig)", "Provincie (overig)",
                         "Postcode (overig)", "Land/regio (overig)"}}),
         thunderbird_names({{"Voornaam", "First Name"}, {"Achternaam", "Last Name"}, {"Weergavenaam", "Display Name"}, {"Organisatie", "Organization"}},
                           {"Thuisadres", "Thuisadres 2", "Woonplaats", "Provincie", "Postcode", "Land"},
                           {"Werkadres", "Werkadres 2", "Werkplaats", "Provincie (werk)", "Postcode (werk)", "Land (werk)"}),
         "Adres",
         {{"Straat", "Street"}, {"Plaats", "City"}, {"Postbus", "PO Box"}, {"Regio", "Region"}, {"Postcode", "Postal Code"},
          {"Land", "Country"}, {"Extra adresregel", "Extended Address"}, {"Opgemaakt", "Formatted"}}},
        {"Portuguese",
         outlook_names({{"Tratamento", "Title"}, {"Nome", "First Name"}, {"Segundo nome", "Middle Name"}, {"Sobrenome", "Last Name"},
                        {"Apelido", "Last Name"}, {"Sufixo", "Suffix"}, {"Empresa", "Company"}},
                       {{"Rua comercial", "Rua comercial 2", "Rua comercial 3", "Cidade comercial", "Estado comercial", "CEP comercial",
                         "País/Região comercial"},
                        {"Rua residencial", "Rua residencial 2", "Rua residencial 3", "Cidade residencial", "Estado residencial",
                         "CEP residencial", "País/Região residencial"},
                        {"Outra rua", "Outra rua 2", "Outra rua 3", "Outra cidade", "Outro estado", "Outro CEP", "Outro país/região"}}),
         thunderbird_names({{"Nome", "First Name"}, {"Sobrenome", "Last Name"}, {"Nome de exibição", "Display Name"}, {"Organização", "Organization"}},
                           {"Endereço residencial", "Endereço residencial 2", "Cidade residencial", "Estado residencial", "CEP residencial",
                            "País residencial"},
                           {"Endereço comercial", "Endereço comercial 2", "Cidade comercial", "Estado comercial", "CEP comercial",
                            "País comercial"}),
         "Endereço",
         {{"Rua", "Street"}, {"Cidade", "City"}, {"Caixa postal", "PO Box"}, {"Região", "Region"}, {"CEP", "Postal Code"},
          {"País", "Country"}, {"Endereço estendido", "Extended Address"}, {"Formatado", "Formatted"}}},
    };
    return all;
}

// Lower case for ASCII letters: programs differ in the case of a name.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "Adresse 1 - Straße" in English ("Address 1 - Street"), or "".
std::string numbered_in_english(const std::string& name, const Language& l) {
    const std::string prefix = lower(l.address) + " ";
    if (!name.starts_with(prefix)) return "";
    const std::size_t dash = name.find(" - ", prefix.size());
    if (dash == std::string::npos || dash == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != dash) {
        return "";
    }
    const std::string part = name.substr(dash + 3);
    for (const auto& [local, english] : l.address_parts) {
        if (lower(local) == part) return "Address " + name.substr(prefix.size(), dash - prefix.size()) + " - " + std::string(english);
    }
    return "";
}

// The header in English by one table; how many names it knew.
std::size_t translated(const std::vector<ListField>& header, const Language& l, const std::vector<std::pair<std::string_view, std::string_view>>& table,
                       bool numbered, std::vector<ListField>& out) {
    std::unordered_map<std::string, std::string_view> english;
    for (const auto& [local, name] : table) english.emplace(lower(local), name);
    std::size_t known = 0;
    out = header;
    for (ListField& f : out) {
        const std::string name = lower(f.text);
        if (const auto found = english.find(name); found != english.end()) {
            f.text = found->second, ++known;
        } else if (std::string n = numbered ? numbered_in_english(name, l) : ""; !n.empty()) {
            f.text = std::move(n), ++known;
        }
    }
    return known;
}

// The header's names in English, when a program wrote them in the user's
// language: `language` says which, "" when none did.
std::vector<ListField> in_english(const std::vector<ListField>& header, std::string& language) {
    std::vector<ListField> best, candidate;
    std::size_t best_known = 2;  // a few names in common are chance
    language.clear();
    for (const Language& l : languages()) {
        for (const bool thunderbird : {false, true}) {
            const std::size_t known = translated(header, l, thunderbird ? l.thunderbird : l.outlook, !thunderbird, candidate);
            if (known > best_known) best_known = known, best = candidate, language = l.name;
        }
    }
    return language.empty() ? header : best;
}

// ------------------------------------------------- a first row of column names

// The columns of the address list LibreOffice Writer makes for a mail merge
// (and saves as CSV), which none of the exports above names.
constexpr std::array<std::string_view, 13> LIBREOFFICE_COLUMNS = {
    "Title", "First Name", "Last Name", "Company Name", "Address Line 1", "Address Line 2", "City",
    "State", "ZIP", "Country", "Telephone private", "Telephone business", "E-mail Address"};

// Google's numbered addresses in English ("Address 1 - Street"), as a
// language's table gives them in its own words.
const Language& english_numbered() {
    static const Language english = [] {
        Language e{"English", {}, {}, "Address", {}};
        for (const auto& part : languages().front().address_parts) e.address_parts.emplace_back(part.second, part.second);
        return e;
    }();
    return english;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t from = s.find_first_not_of(" \t");
    return from == std::string_view::npos ? std::string_view() : s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// A column's name as names are compared: ASCII letters in lower case,
// without the blanks, dots, hyphens and underscores that people's spellings
// of a name differ in ("First Name", "first_name", "FIRSTNAME").
std::string name_key(std::string_view name) {
    std::string key;
    for (const char c : trimmed(name)) {
        if (c != ' ' && c != '\t' && c != '.' && c != '-' && c != '_') key += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// The column names the tables above know, in every language, and
// LibreOffice's; each as name_key() gives it.
const std::unordered_set<std::string>& known_column_keys() {
    static const std::unordered_set<std::string> keys = [] {
        std::unordered_set<std::string> k;
        const auto add = [&](std::string_view name) { k.insert(name_key(name)); };
        const auto add_language = [&](const Language& l) {
            for (const auto* table : {&l.outlook, &l.thunderbird, &l.address_parts}) {
                for (const auto& [local, english] : *table) {
                    add(local), add(english);
                    // Thunderbird's "Privat: PLZ" is the kind of address, then the column's own name.
                    if (const std::size_t colon = local.find(": "); colon != std::string_view::npos) add(local.substr(colon + 2));
                }
            }
            add(l.address);
        };
        add_language(english_numbered());
        for (const Language& l : languages()) add_language(l);
        for (const auto& name : vcard_columns()) add(name);
        for (const auto name : LIBREOFFICE_COLUMNS) add(name);
        return k;
    }();
    return keys;
}

bool is_numbered_address(std::string_view name) {
    const std::string low = lower(trimmed(name));
    if (!numbered_in_english(low, english_numbered()).empty()) return true;
    return std::any_of(languages().begin(), languages().end(), [&](const Language& l) { return !numbered_in_english(low, l).empty(); });
}

// Whether `name` is a column's name the tables know, or such a name with
// one digit after it ("Address 2"), as people number columns of a kind.
bool is_known_column(std::string_view name) {
    const std::unordered_set<std::string>& known = known_column_keys();
    std::string key = name_key(name);
    if (known.contains(key) || is_numbered_address(name)) return true;
    if (key.size() < 2 || key.back() < '1' || key.back() > '9' || std::isdigit(static_cast<unsigned char>(key[key.size() - 2]))) return false;
    key.pop_back();
    return known.contains(key);
}

bool has_digit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::size_t> column_number(const std::string& name) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) return std::nullopt;
    return std::size_t(n - 1);
}

LineTemplate::LineTemplate(std::string_view source) : source_(source) {
    std::string literal;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if ((c == '{' || c == '}') && i + 1 < source.size() && source[i + 1] == c) {
            literal += c;
            ++i;
        } else if (c == '{' && source.find('}', i) != std::string_view::npos) {
            const std::size_t end = source.find('}', i);
            if (!literal.empty()) pieces_.push_back({false, std::move(literal)});
            literal.clear();
            pieces_.push_back({true, std::string(source.substr(i + 1, end - i - 1))});
            i = end;
        } else {
            literal += c;
        }
    }
    if (!literal.empty()) pieces_.push_back({false, std::move(literal)});
}

void LineTemplate::resolve(const std::vector<ListField>* header, bool required) {
    for (auto& p : pieces_) {
        if (!p.field) continue;
        p.column = SIZE_MAX;
        if (header) {
            for (std::size_t i = 0; i < header->size() && p.column == SIZE_MAX; ++i) {
                if ((*header)[i].text == p.text) p.column = i;
            }
        }
        if (p.column != SIZE_MAX) continue;
        if (const auto n = column_number(p.text)) {
            p.column = *n;
        } else if (required) {
            if (!header) throw ListChoiceError(source_, "without a header row, columns are named by number ({1}, {2}, ...)");
            throw ListChoiceError(source_, "the header has no column \"" + p.text + "\"");
        }
    }
}

bool LineTemplate::names_columns() const {
    return std::any_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.field && !column_number(p.text); });
}

std::string LineTemplate::expand(const std::vector<ListField>& record, bool& all_empty) const {
    std::string out;
    expand(record, out, all_empty);
    return out;
}

void LineTemplate::expand(const std::vector<ListField>& record, std::string& out, bool& all_empty) const {
    out.clear();
    bool fields = false, filled = false, drop_blank = false;
    for (const auto& p : pieces_) {
        if (!p.field) {
            std::string_view text = p.text;
            if (drop_blank && !text.empty() && text.front() == ' ') text.remove_prefix(1);
            out += text;
            drop_blank = false;
            continue;
        }
        fields = true;
        const std::string* value = p.column < record.size() ? &record[p.column].text : nullptr;
        if (value && has_content(*value)) {
            out += *value;
            filled = true;
            drop_blank = false;
        } else if (!out.empty() && out.back() == ' ') {
            out.pop_back();
        } else {
            drop_blank = true;
        }
    }
    all_empty = fields && !filled;
}

std::unique_ptr<LabelLayout> template_layout(const std::vector<std::string>& templates, const std::vector<ListField>* header) {
    return std::make_unique<TemplateLayout>(templates, header);
}


namespace {

// The layout of an export whose header is in English.
std::unique_ptr<LabelLayout> english_export_layout(const std::vector<ListField>& header, const std::string& language, const std::string& home) {
    const std::string in = language.empty() ? "" : " (" + language + ")";
    if (has_column(header, "Address 1 - Street") || has_column(header, "Address 1 - Formatted")) {
        if (has_column(header, "Given Name")) {
            return std::make_unique<ExportLayout>("Google Contacts (older export)" + in, header,
                                                  Alternatives{{"{Name}"}, {"{Given Name} {Additional Name} {Family Name}"}},
                                                  Alternatives{{"{Organization 1 - Name}"}}, numbered_addresses(header), home);
        }
        return std::make_unique<ExportLayout>("Google Contacts" + in, header,
                                              Alternatives{{"{Name Prefix} {First Name} {Middle Name} {Last Name} {Name Suffix}"}, {"{Name}"}},
                                              Alternatives{{"{Organization Name}"}}, numbered_addresses(header), home);
    }
    if (has_column(header, "Business Street") || has_column(header, "Home Street")) {
        // Outlook 2003 names the country "Business Country", later ones
        // "Business Country/Region"; both give the post office box.
        std::vector<PostalColumns> addresses;
        for (const std::string kind : {"Business", "Home", "Other"}) {
            const std::string country = has_column(header, kind + " Country/Region") ? kind + " Country/Region" : kind + " Country";
            addresses.push_back({{kind + " Street", kind + " Street 2", kind + " Street 3", kind + " Address PO Box"}, kind + " City",
                                 kind + " State", kind + " Postal Code", country, ""});
        }
        return std::make_unique<ExportLayout>("Outlook" + in, header, Alternatives{{"{Title} {First Name} {Middle Name} {Last Name} {Suffix}"}},
                                              Alternatives{{"{Company}"}}, addresses, home);
    }
    if (has_column(header, "Display Name") && (has_column(header, "Home Address") || has_column(header, "Work Address"))) {
        std::vector<PostalColumns> addresses;
        for (const std::string kind : {"Home", "Work"}) {
            addresses.push_back({{kind + " Address", kind + " Address 2"}, kind + " City", kind + " State", kind + " ZipCode", kind + " Country", ""});
        }
        return std::make_unique<ExportLayout>("Thunderbird" + in, header, Alternatives{{"{Display Name}"}, {"{First Name} {Last Name}"}},
                                              Alternatives{{"{Organization}"}}, addresses, home);
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<LabelLayout> export_layout(const std::vector<ListField>& header, bool vcard, const std::string& home) {
    if (vcard) {
        return std::make_unique<ExportLayout>("vCard contacts", header, Alternatives{{"{Name}"}}, Alternatives{{"{Organization}"}},
                                              numbered_addresses(header), home);
    }
    if (auto layout = english_export_layout(header, "", home)) return layout;
    std::string language;
    const std::vector<ListField> english = in_english(header, language);
    return language.empty() ? nullptr : english_export_layout(english, language, home);
}

// The rule is meant to be wrong only one way: a header left unrecognised
// prints as one more label, which the sender sees and can ask away with
// tagwell-header=yes, while an address taken for a header is lost from the
// labels unseen. So a row is taken for names only where an address cannot
// look like it:
// - An export's header, whose layout is known, is one whatever else it holds
//   (Google's "Phone 1 - Value", Outlook's "E-Mail 2: Adresse").
// - Else each field must be short (a name, not a text), without a line
//   break or @, and the fields distinct: an address may repeat a field
//   ("Berlin;Berlin"), names of columns do not.
// - A digit is allowed only in a known name ("Business Street 2",
//   "Address 1"): house numbers and postcodes put digits in nearly every
//   address row ("Ann Example;12 High Street;Springfield").
// - At least half of the fields must be names the tables know, and two of
//   them unless the row is known names only: one known word is chance (the
//   Alaskan town of Nome is Italian for Name), and a row of people's names
//   and towns without digits ("Ann Example,Springfield") knows none.
bool looks_like_column_names(const std::vector<ListField>& row) {
    if (row.empty()) return false;
    if (export_layout(row, false)) return true;
    constexpr std::size_t LONGEST_NAME = 40;
    std::unordered_set<std::string> seen;
    std::size_t names = 0, known = 0;
    for (const ListField& f : row) {
        const std::string_view name = trimmed(f.text);
        if (name.empty()) continue;
        ++names;
        if (name.size() > LONGEST_NAME || name.find_first_of("\r\n@") != std::string_view::npos) return false;
        if (!seen.insert(name_key(name)).second) return false;
        const bool is_known = is_known_column(name);
        if (!is_known && has_digit(name)) return false;
        known += is_known ? 1 : 0;
    }
    return names > 0 && (known == names || (known >= 2 && 2 * known >= names));
}

}  // namespace tg
