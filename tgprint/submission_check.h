// A document that cannot print is told to its sender in the answer to the
// request that brought it, where the sender's client shows it (lp's error,
// a desktop's print queue), not only in the job's state afterwards.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

namespace tg {

// Why the job's label document (an address list or a picture) cannot print;
// nothing when it can, when it is none of those, or when it is not judged
// now (over a megabyte, gone, or too many being read at once: the job's
// state says it then).
std::optional<std::string> why_document_cannot_print(pappl_job_t* job);

}  // namespace tg
