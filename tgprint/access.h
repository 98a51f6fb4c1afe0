// Who may do what on a tgprint server. Printing is everyone's; a job's
// cancel, hold, release and document belong to its sender; administration
// (printers, settings, the log, other senders' jobs) belongs to the owner:
// from the machine itself until a password is set on the Security page,
// with that password afterwards, and from other machines only when the
// owner allows it. With a PAM service PAPPL asks the accounts instead.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace tg {

struct AccessRules {
    std::string output_folder;       // where file: devices may write; "" for nowhere
    bool remote_admin = false;       // administration from other machines
    std::string auth_service;        // a PAM service; "" for the server's password
    std::string admin_group;         // with a PAM service: the administrators' group
    std::size_t max_document = 64u << 20;  // bytes
    int max_jobs = 100;              // jobs waiting or printing, per printer
    int max_user_jobs = 50;          // of those, per sender
    int keep_jobs = 100;             // finished jobs each printer remembers
};

// The rules from the server's -o options. Throws std::runtime_error for a
// value that cannot be used (an output folder other accounts can write to).
AccessRules access_rules_from(int num_options, cups_option_t* options);

// Puts the rules in force on `system`: the authorisation of every request,
// the web interface's Security page, the limits. Call before it runs.
void enforce_access_rules(pappl_system_t* system, const AccessRules& rules);

// Puts the options' access settings back after the state is loaded: the
// state file never decides who administers.
void keep_access_settings(pappl_system_t* system);

// Whether a printer may write to `device_uri`; the reason when not. A file
// device must lie inside the output folder, not behind a link; a missing
// file there is created.
bool device_allowed(const std::string& device_uri, std::string& why);

// Whether the request on `http` comes from the owner: CONTINUE when it
// does, UNAUTHORIZED when the owner's password is wanted, FORBIDDEN when
// the owner cannot administer from where it comes.
http_status_t owner_status(http_t* http);

// Narrows a Get-Jobs request to the sender's own jobs.
void only_own_jobs(ipp_t* request);

// The Security page, where the owner sets and changes that password.
void add_security_page(pappl_system_t* system);

// Per printer: the job limits, for a printer made or loaded.
void limit_printer_jobs(pappl_printer_t* printer);

// Whether a printer holds as many jobs as it may, waiting, printing and
// ended alike: the framework keeps every job for a minute after it ends,
// whatever the number kept, so that jobs ended one after another (uploads
// cut short) would pile up in memory and in every save of the state.
bool holds_all_jobs_it_may(pappl_printer_t* printer);

// Removes spool files that belong to no waiting or printing job: what a
// cancelled, deleted or crashed job left behind.
void sweep_spool(pappl_system_t* system, const std::string& spool_folder);

// Where this account's server listens for its own commands: a folder only
// the account can enter, so other accounts cannot reach the server's domain
// socket (which the server makes open to all). Set before PAPPL starts;
// gives the socket's path.
std::string keep_commands_private();

// The account whose running tgprint server a command of this account would
// otherwise start a second one beside; "" when there is none.
std::string other_accounts_server();

}  // namespace tg
