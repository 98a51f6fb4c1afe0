// Printers reached over the network (socket://HOST:PORT) through a device that
// knows whether its bytes arrived, and jobs sent until they have.
#pragma once

#include <pappl/pappl.h>

#include <functional>
#include <optional>
#include <string>

namespace tg {

// Makes socket:// tgprint's own device.
void add_socket_scheme();

// Why the network printer at `device_uri` could not be reached the last
// time it was tried ("cannot reach HOST:PORT (connection refused)"); ""
// when it was reached, or never tried.
std::string unreachable_reason(const std::string& device_uri);

// Sends a job's bytes with `send` (false when a write failed) until every byte
// reached the printer. A printer that closed the connection or stopped taking
// bytes is waited for, and the job is sent again from its start once it
// is back. Nothing when it was delivered; otherwise why not: the job was
// cancelled, the server stopped first, or a write to a device that is not a
// network printer failed.
std::optional<std::string> deliver_job(pappl_job_t* job, pappl_device_t* device, const std::function<bool()>& send);

}  // namespace tg
