// Printers that print into a file (file:///PATH): tgprint's own device,
// which writes only inside the server's output folder. The folder is opened
// once, and each file is reached from it one name at a time without
// following a link at any step, so nothing that changes the folder between
// a check and the opening sends a job elsewhere.
#pragma once

#include <string>

namespace tg {

// The output folder (-o output-directory=); "" for none, which turns file
// devices off. Call before the server loads its printers.
void use_output_folder(const std::string& folder);

// Makes file:// tgprint's own device.
void add_file_scheme();

// The file a file: device URI names, opened for appending (and created when
// missing); -1 and why not when it names none, or none inside the output
// folder, or when a link, a folder or a device stands on its way.
int open_output_file(const std::string& uri, std::string& why);

// Whether a printer may print to `uri`: any device other than a file, and a
// file that open_output_file opens, which makes a missing one.
bool file_device_allowed(const std::string& uri, std::string& why);

}  // namespace tg
