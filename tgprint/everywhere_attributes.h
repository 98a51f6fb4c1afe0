// What IPP Everywhere asks every printer to say of itself where PAPPL 1.3
// leaves it to the driver or says less than is true, as it is true of a
// label printer.
#pragma once

#include <pappl/pappl.h>

#include "drivers/frame.h"

namespace tg {

// The most copies of a document the framework takes (it refuses more), and
// tgprint prints every one of them, whatever the document's format.
inline constexpr int MOST_COPIES = 999;

// Adds the attributes to the driver's `attrs` (made when there are none)
// and has the printers of `system` answer copies-supported and their URIs
// as they are.
void add_everywhere_attributes(pappl_system_t* system, const DriverSpec& driver, ipp_t** attrs);

}  // namespace tg
