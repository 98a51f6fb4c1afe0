// A printer stopped because its printer cannot be reached says so, and why.
//
// libpappl 1.3.1 answers printer-state-message from three fixed words:
// a printer whose device it cannot open, and which it tries again every five
// seconds, reads "Stopped." on a desktop, as if someone had paused it, with
// the reason in the log alone. The program defines the function that copies
// a printer's attributes into an answer (_papplPrinterCopyAttributesNoLock,
// which libpappl calls through its procedure linkage table, checked at
// start) in front of the library's, so that the message added there
// (everywhere_attributes.cpp's ippAddString) knows its printer.
#include <pappl/pappl.h>

#include <cstring>

#include "tgprint/pappl_workarounds.h"
#include "tgprint/printer_socket.h"

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra, const char* format);

namespace {

// The printer whose attributes this thread is copying into an answer.
thread_local pappl_printer_t* answering = nullptr;

using CopyAttributes = void (*)(pappl_printer_t*, pappl_client_t*, cups_array_t*, const char*);

}  // namespace

// The framework's locks are readers' locks that let a reader in while a
// writer waits: the caller's hold of the printer's lock does not stop these.
std::string tg::offline_message(pappl_printer_t* printer) {
    if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED) return {};
    const char* device = papplPrinterGetDeviceURI(printer);
    const std::string why = device ? unreachable_reason(device) : "";
    return why.empty() ? why : "offline: " + why + "; trying again every 5 s";
}

std::string tg::state_message_in_answer(const char* framework_words) {
    if (!answering || !framework_words || std::strcmp(framework_words, "Stopped.") != 0) return {};
    return offline_message(answering);
}

std::string tg::state_message_missing() {
    const auto* ours = reinterpret_cast<const void*>(&_papplPrinterCopyAttributesNoLock);
    if (stands_in_front("_papplPrinterCopyAttributesNoLock", ours) && pappl_calls_through_plt("_papplPrinterCopyAttributesNoLock")) return {};
    return "this libpappl does not let tgprint say why a printer is offline (_papplPrinterCopyAttributesNoLock)";
}

extern "C" void _papplPrinterCopyAttributesNoLock(pappl_printer_t* printer, pappl_client_t* client, cups_array_t* ra, const char* format) {
    static const auto next = tg::next_definition<CopyAttributes>("_papplPrinterCopyAttributesNoLock");
    answering = printer;
    next(printer, client, ra, format);
    answering = nullptr;
}
