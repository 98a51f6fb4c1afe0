// What tgprint adds to PAPPL: the label settings of a printer, and jobs that
// print an address list, a picture, or a driver's own bytes.
#pragma once

#include <pappl/pappl.h>

#include <exception>
#include <string>
#include <vector>

#include "drivers/frame.h"
#include "pictures/icon_picture.h"

namespace tg {

// The printer settings a user sees and each job may set (see
// label_settings.h), with the icons of the icon folder.
void add_label_settings(const DriverSpec& driver, pappl_pr_driver_data_t* data, ipp_t** attrs);

// The spool folder, where jobs' documents are kept.
const std::string& spool_folder();

// An unnamed file in the spool folder for a job's own use, gone when closed;
// -1 when none can be made.
int scratch_file();

// A reason with its straight quotes made typographic ones, which IPP
// clients show as they are where they escape straight quotes.
std::string with_typographic_quotes(const std::string& reason);

// Ends a job with `reason`, in the log and as its state message; false.
bool fail_job(pappl_job_t* job, const std::string& reason);

// A job callback of the framework's that nothing thrown escapes (the
// framework is C: the process would end): the job fails with the reason,
// and the server goes on. Use it where the callback is handed over, as
// `caught<print_page>`.
template <auto Callback, class... More>
bool caught(pappl_job_t* job, More... more) {
    try {
        return Callback(job, more...);
    } catch (const std::exception& e) {
        return fail_job(job, e.what());
    } catch (...) {
        return fail_job(job, "the job could not be printed");
    }
}

// Documents that arrive as raster (PWG and Apple raster) print through the
// driver's own graphics command, a raster page a label.
void print_raster_through_graphics(pappl_pr_driver_data_t* data);

// The printer bytes of a picture on one label, placed as `scaling` says,
// resampled to the dialect's dots and dithered.
std::string picture_on_label(const DriverSpec& driver, GreyPicture picture, pappl_scaling_t scaling, const pappl_dither_t& dither);

// The document filter of lists and of pictures (a PAPPL MIME filter).
bool print_document_job(pappl_job_t* job, pappl_device_t* device, void* data);

// Whether the job was cancelled before its filter began; it then ends
// "canceled" when the filter returns.
bool cancelled_before_start(pappl_job_t* job);

// A job in the printer's own language goes to the device unchanged.
bool print_raw_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// The system: listeners, spool folder and state from the server's -o
// options (listen, port, spool-directory, state-file, icon-directory,
// log-file, log-level), the drivers, and the filters that print address
// lists and pictures in the printer's native format.
pappl_system_t* create_label_system(int num_options, cups_option_t* options, const char* native_format,
                                    std::vector<pappl_pr_driver_t>& drivers, pappl_pr_driver_cb_t describe);

}  // namespace tg
