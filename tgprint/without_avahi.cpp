// PAPPL 1.3 browses for network printers with an Avahi client it could not
// make when neither the Avahi daemon nor the system bus runs (a container,
// a minimal server), and Avahi stops the process on the null client: the
// add-printer page and "tgprint devices" killed the server. These stand in
// front of Avahi's lookups, which PAPPL's calls reach first, answer "nothing
// found" for no client, and hand everything else to Avahi itself.
#include <avahi-client/lookup.h>
#include <dlfcn.h>

#include "tgprint/pappl_workarounds.h"


extern "C" {

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* type,
                                               const char* domain, AvahiLookupFlags flags, AvahiServiceBrowserCallback callback,
                                               void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_service_browser_new)>("avahi_service_browser_new");
    return client && real ? real(client, interface, protocol, type, domain, flags, callback, userdata) : nullptr;
}

AvahiRecordBrowser* avahi_record_browser_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                                             uint16_t clazz, uint16_t type, AvahiLookupFlags flags, AvahiRecordBrowserCallback callback,
                                             void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_record_browser_new)>("avahi_record_browser_new");
    return client && real ? real(client, interface, protocol, name, clazz, type, flags, callback, userdata) : nullptr;
}

AvahiServiceResolver* avahi_service_resolver_new(AvahiClient* client, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                                                 const char* type, const char* domain, AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                 AvahiServiceResolverCallback callback, void* userdata) {
    static const auto real = tg::next_definition<decltype(&avahi_service_resolver_new)>("avahi_service_resolver_new");
    return client && real ? real(client, interface, protocol, name, type, domain, aprotocol, flags, callback, userdata) : nullptr;
}

}  // extern "C"
