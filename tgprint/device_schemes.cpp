// The devices printers print on. tgprint's own socket:// (printer_socket.cpp)
// and file:// (file_device.cpp) go in through PAPPL's public
// papplDeviceAddScheme2, before PAPPL's built-in ones, since PAPPL keeps the
// first scheme of a name. But libpappl 1.3 (checked with Debian's 1.3.1)
// adds its built-in schemes only while it knows none, so once tgprint's are
// there its USB, DNS-SD and SNMP devices would be missing; they are added
// through the functions PAPPL adds them with itself, which libpappl 1.3
// exports in no header, and which later versions name otherwise. There is
// no public way to have both. A libpappl without them stops the program at
// its start (pappl_workarounds_missing), before any printer is opened.
#include "tgprint/file_device.h"
#include "tgprint/pappl_workarounds.h"
#include "tgprint/printer_socket.h"

namespace tg {

namespace {

using AddSchemes = void (*)();

// _papplDeviceAddNetworkSchemes adds socket:// too, which tgprint's own
// then keeps; its file:// is never added.
constexpr const char* PAPPL_SCHEMES[] = {"_papplDeviceAddNetworkSchemes", "_papplDeviceAddUSBScheme"};

}  // namespace

std::string device_schemes_missing() {
    for (const char* name : PAPPL_SCHEMES) {
        if (!pappl_private<AddSchemes>(name)) {
            return std::string("this libpappl has no ") + name + ", with which tgprint adds PAPPL's USB and network devices beside its own";
        }
    }
    return {};
}

void add_device_schemes() {
    add_socket_scheme();
    add_file_scheme();
    for (const char* name : PAPPL_SCHEMES) {
        if (const auto add = pappl_private<AddSchemes>(name)) add();
    }
}

}  // namespace tg
