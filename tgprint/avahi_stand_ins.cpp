// tgprint's definitions in front of Avahi's, which libpappl 1.3's calls reach
// first; each hands the call on to Avahi's own.
//
// No daemon: PAPPL browses for network printers with an Avahi client it
// could not make when neither the Avahi daemon nor the system bus runs (a
// container, a minimal server), and Avahi stops the process on the null
// client: the add-printer page and "tgprint devices" killed the server.
// The lookups answer "nothing found" for no client.
//
// A daemon that restarts: PAPPL keeps its one Avahi client for ever, and a
// client whose daemon went away has failed for good, so the printers
// vanished from the network until tgprint restarted. The client PAPPL holds
// stays its name for whichever client is alive: when one fails, another is
// made that waits for the daemon, and once it runs PAPPL is told so, as at
// a host name change, and registers every printer again through it.
//
// A TXT record's string holds 255 bytes; PAPPL cuts its list of document
// formats at 251, in the middle of a format, and the address lists' formats
// come last. The pdl key lists whole formats, those desktops look for and
// the address lists first, as many as fit.
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tgprint/option_words.h"
#include "tgprint/pappl_workarounds.h"

namespace {

// The framework's client and the one alive in its place.
struct Clients {
    const AvahiPoll* poll = nullptr;
    AvahiClientCallback framework_callback = nullptr;
    void* framework_data = nullptr;
    std::atomic<AvahiClient*> first{nullptr}, alive{nullptr};
} clients;

AvahiClient* alive(AvahiClient* client) { return client && client == clients.first.load() ? clients.alive.load() : client; }

using ClientNew = AvahiClient* (*)(const AvahiPoll*, AvahiClientFlags, AvahiClientCallback, void*, int*);
using ClientErrno = int (*)(AvahiClient*);

// Runs in Avahi's thread. A client whose daemon went away is left as it is
// (PAPPL's entry groups still belong to it) and another waits for the
// daemon's return; when it runs, the framework hears of it.
void client_changed(AvahiClient* client, AvahiClientState state, void*) {
    static const auto client_new = tg::next_definition<ClientNew>("avahi_client_new");
    static const auto client_errno = tg::next_definition<ClientErrno>("avahi_client_errno");
    if (state == AVAHI_CLIENT_FAILURE && client_errno(client) == AVAHI_ERR_DISCONNECTED && clients.first) {
        int error = 0;
        if (AvahiClient* waiting = client_new(clients.poll, AVAHI_CLIENT_NO_FAIL, client_changed, nullptr, &error)) clients.alive = waiting;
    }
    if (state == AVAHI_CLIENT_S_RUNNING && clients.first) clients.alive = client;
    AvahiClient* named = clients.first ? clients.first.load() : client;
    if (clients.framework_callback) clients.framework_callback(named, state, clients.framework_data);
}

// Each printer's document formats in full, as PAPPL lists them in the pdl
// key (without application/octet-stream); all of tgprint's printers list
// the same ones.
std::mutex formats_lock;
std::vector<std::string> printer_formats;

// The full list PAPPL's cut one begins; without a noted one, the cut list
// less its last format, which its 252 bytes may have cut.
std::string full_list(std::string_view cut) {
    const std::lock_guard hold(formats_lock);
    for (const std::string& f : printer_formats) {
        if (f.compare(0, cut.size(), cut) == 0) return f;
    }
    return std::string(cut.substr(0, cut.size() >= 250 ? cut.rfind(',') : cut.size()));
}

// Whole formats within the room, those desktops choose a driverless
// printer by first, then the label lists, then the rest as they came.
std::string whole_formats(std::string_view cut, std::size_t room) {
    static constexpr std::string_view FIRST[] = {"image/urf",  "image/pwg-raster", "application/pdf", "text/csv",
                                                 "text/vcard", "text/plain",       "image/png",       "image/jpeg"};
    const std::vector<std::string> formats = tg::comma_words(full_list(cut));
    std::vector<std::string_view> ranked;
    for (const std::string_view first : FIRST) {
        if (std::find(formats.begin(), formats.end(), first) != formats.end()) ranked.push_back(first);
    }
    for (const std::string_view f : formats) {
        if (std::find(std::begin(FIRST), std::end(FIRST), f) == std::end(FIRST)) ranked.push_back(f);
    }
    std::string pdl;
    for (const std::string_view f : ranked) {
        if (f.empty() || pdl.size() + (pdl.empty() ? 0 : 1) + f.size() > room) continue;
        if (!pdl.empty()) pdl += ',';
        pdl += f;
    }
    return pdl;
}

}  // namespace

extern "C" {

AvahiClient* avahi_client_new(const AvahiPoll* poll, AvahiClientFlags flags, AvahiClientCallback callback, void* data, int* error) {
    static const auto real = tg::next_definition<ClientNew>("avahi_client_new");
    static std::mutex making;
    const std::lock_guard hold(making);
    if (clients.first) return real(poll, flags, callback, data, error);
    clients.poll = poll;
    clients.framework_callback = callback;
    clients.framework_data = data;
    AvahiClient* client = real(poll, flags, client_changed, nullptr, error);
    clients.alive = client;
    clients.first = client;
    return client;
}

int avahi_client_errno(AvahiClient* client) {
    static const auto real = tg::next_definition<ClientErrno>("avahi_client_errno");
    return real(alive(client));
}

const char* avahi_client_get_host_name_fqdn(AvahiClient* client) {
    static const auto real = tg::next_definition<decltype(&avahi_client_get_host_name_fqdn)>("avahi_client_get_host_name_fqdn");
    return real(alive(client));
}

int avahi_client_set_host_name(AvahiClient* client, const char* name) {
    static const auto real = tg::next_definition<decltype(&avahi_client_set_host_name)>("avahi_client_set_host_name");
    return real(alive(client), name);
}

AvahiEntryGroup* avahi_entry_group_new(AvahiClient* client, AvahiEntryGroupCallback callback, void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_entry_group_new)>("avahi_entry_group_new");
    return real(alive(client), callback, userdata);
}

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* type,
                                               const char* domain, AvahiLookupFlags flags, AvahiServiceBrowserCallback callback,
                                               void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_service_browser_new)>("avahi_service_browser_new");
    return client && real ? real(alive(client), interface, protocol, type, domain, flags, callback, userdata) : nullptr;
}

AvahiRecordBrowser* avahi_record_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                                             uint16_t clazz, uint16_t type, AvahiLookupFlags flags, AvahiRecordBrowserCallback callback,
                                             void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_record_browser_new)>("avahi_record_browser_new");
    return client && real ? real(alive(client), interface, protocol, name, clazz, type, flags, callback, userdata) : nullptr;
}

AvahiServiceResolver* avahi_service_resolver_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                                                 const char* type, const char* domain, AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                 AvahiServiceResolverCallback callback, void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_service_resolver_new)>("avahi_service_resolver_new");
    return client && real ? real(alive(client), interface, protocol, name, type, domain, aprotocol, flags, callback, userdata) : nullptr;
}

AvahiStringList* avahi_string_list_add_printf(AvahiStringList* list, const char* format, ...) {
    static const auto add = tg::next_definition<decltype(&avahi_string_list_add)>("avahi_string_list_add");
    static const auto add_vprintf = tg::next_definition<decltype(&avahi_string_list_add_vprintf)>("avahi_string_list_add_vprintf");
    va_list values;
    va_start(values, format);
    if (std::strcmp(format, "pdl=%s") == 0) {
        const char* formats = va_arg(values, const char*);
        list = add(list, ("pdl=" + whole_formats(formats ? formats : "", 255 - 4)).c_str());
    } else {
        list = add_vprintf(list, format, values);
    }
    va_end(values);
    return list;
}

}  // extern "C"

std::string tg::avahi_stand_ins_missing() {
    for (const char* name : {"avahi_client_new", "avahi_client_errno", "avahi_client_get_host_name_fqdn", "avahi_client_set_host_name",
                             "avahi_entry_group_new", "avahi_string_list_add", "avahi_string_list_add_vprintf"}) {
        if (!next_definition<void*>(name)) return std::string("this Avahi has no ") + name + ", which tgprint's stand-ins call";
    }
    return {};
}

void tg::note_printer_formats(pappl_printer_t* printer) {
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    ipp_attribute_t* supported = ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE);
    std::string list;
    for (int i = 0; i < ippGetCount(supported); ++i) {
        const std::string_view format = ippGetString(supported, i, nullptr);
        if (format == "application/octet-stream") continue;
        if (!list.empty()) list += ',';
        list += format;
    }
    ippDelete(attrs);
    const std::lock_guard hold(formats_lock);
    if (std::find(printer_formats.begin(), printer_formats.end(), list) == printer_formats.end()) printer_formats.push_back(list);
}
