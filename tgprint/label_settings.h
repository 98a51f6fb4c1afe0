// The label settings of a printer, in one table: what the printer offers
// (IPP attributes NAME-supported and NAME-default, which jobs may set), the
// names its web page shows, and what `tgprint options` lists.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "drivers/frame.h"

namespace tg {

// The icons a printer may put on every label, by keyword (the picture files
// of the icon folder).
using IconFiles = std::vector<std::pair<std::string, std::string>>;

// The printer's settings for `driver` as vendor attributes of its driver.
void add_label_setting_attributes(const DriverSpec& driver, const IconFiles& icons, pappl_pr_driver_data_t* data, ipp_t** attrs);

// "NAME" = "Title"; lines for PAPPL's English strings.
std::string label_setting_titles();

// The keywords a choice setting takes, its default first.
std::vector<std::string> setting_choices(const char* name);

// One line a setting, as `-o NAME=VALUES (what it does)`.
std::string label_settings_help();

}  // namespace tg
