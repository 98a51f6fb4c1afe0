#include "tgprint/file_device.h"

#include <fcntl.h>
#include <limits.h>
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace tg {

namespace {

// PAPPL keeps a device URI's path in 256 bytes, and so did its own file
// device, which then wrote where the first 255 bytes led; a longer URI is
// refused, so that no part of tgprint reads less of it than another.
constexpr std::size_t LONGEST_URI = 255;

using Names = std::vector<std::string>;

// The names of an absolute path, without empty ones.
Names names_of(const std::string& path) {
    Names names;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) names.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return names;
}

struct OutputFolder {
    int fd = -1;
    std::string shown;           // as the server was told it
    std::vector<Names> spellings;  // as told, and as its real path
};

OutputFolder& output_folder() {
    static OutputFolder folder;
    return folder;
}

// The path a file: URI names, without its options; nothing when it is none.
std::optional<std::string> path_of(const std::string& uri, std::string& why) {
    char scheme[32], userpass[256], host[256], resource[HTTP_MAX_URI];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strcmp(scheme, "file") != 0 || (host[0] && std::strcmp(host, "localhost") != 0) || resource[0] != '/') {
        why = uri + " is not a file:///PATH device";
        return std::nullopt;
    }
    const std::string path = resource;
    return path.substr(0, path.find('?'));
}

// The names below the output folder that `uri` leads to; nothing, and why,
// when it leads nowhere inside it.
std::optional<Names> names_inside(const std::string& uri, std::string& why) {
    const OutputFolder& folder = output_folder();
    if (folder.fd < 0) {
        why = "file devices are off: start the server with -o output-directory=FOLDER to print into files there";
        return std::nullopt;
    }
    if (uri.size() > LONGEST_URI) {
        why = "a file device's URI may be " + std::to_string(LONGEST_URI) + " bytes long at most";
        return std::nullopt;
    }
    const auto path = path_of(uri, why);
    if (!path) return std::nullopt;
    const Names names = names_of(*path);
    for (const std::string& name : names) {
        if (name == "." || name == "..") {
            why = "a file device's path may not name . or ..";
            return std::nullopt;
        }
    }
    for (const Names& spelling : folder.spellings) {
        if (names.size() > spelling.size() && std::equal(spelling.begin(), spelling.end(), names.begin())) {
            return Names(names.begin() + std::ptrdiff_t(spelling.size()), names.end());
        }
    }
    why = "file devices may only write inside " + folder.shown;
    return std::nullopt;
}

// One step down from `at`: a folder, never a link. Closes `at` unless it
// is the output folder.
int folder_below(int at, const std::string& name, std::string& why) {
    const int below = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) why = name + (errno == ELOOP || errno == ENOTDIR ? " is not a folder (a link, a file or a device)" : ": " + std::string(std::strerror(errno)));
    if (at != output_folder().fd) ::close(at);
    return below;
}

// The file `name` in folder `at`, for appending: a plain file, never a link.
// The descriptor is not blocked on a pipe with nobody reading it.
int plain_file_in(int at, const std::string& name, std::string& why) {
    const int fd = ::openat(at, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
        return fd;
    }
    const bool other_kind = fd >= 0 || errno == ELOOP || errno == ENXIO || errno == EISDIR;
    why = name + (other_kind ? " is not a plain file (a link, a folder or a device)" : ": " + std::string(std::strerror(errno)));
    if (fd >= 0) ::close(fd);
    return -1;
}

struct FileDevice {
    int fd;
};

bool open_file_device(pappl_device_t* device, const char* uri, const char*) {
    std::string why;
    const int fd = open_output_file(uri, why);
    if (fd < 0) {
        papplDeviceError(device, "Refused the device %s: %s", uri, why.c_str());
        return false;
    }
    papplDeviceSetData(device, new FileDevice{fd});
    return true;
}

void close_file_device(pappl_device_t* device) {
    if (auto* file = static_cast<FileDevice*>(papplDeviceGetData(device))) {
        ::close(file->fd);
        delete file;
        papplDeviceSetData(device, nullptr);
    }
}

ssize_t write_file_device(pappl_device_t* device, const void* buffer, std::size_t bytes) {
    auto* file = static_cast<FileDevice*>(papplDeviceGetData(device));
    const char* at = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = file ? ::write(file->fd, at + done, bytes - done) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += std::size_t(n);
    }
    return ssize_t(bytes);
}

ssize_t read_file_device(pappl_device_t*, void*, std::size_t) { return -1; }

}  // namespace

void use_output_folder(const std::string& folder) {
    OutputFolder& out = output_folder();
    if (out.fd >= 0) ::close(out.fd);
    out = OutputFolder{};
    if (folder.empty()) return;
    out.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char real[PATH_MAX];
    if (out.fd < 0 || !::realpath(folder.c_str(), real)) return;
    out.shown = real;
    out.spellings = {names_of(real)};
    if (folder[0] == '/') out.spellings.push_back(names_of(folder));
}

void add_file_scheme() {
    papplDeviceAddScheme2("file", PAPPL_DEVTYPE_FILE, nullptr, open_file_device, close_file_device, read_file_device, write_file_device,
                          nullptr, nullptr, nullptr);
}

int open_output_file(const std::string& uri, std::string& why) {
    const auto names = names_inside(uri, why);
    if (!names) return -1;
    int at = output_folder().fd;
    for (std::size_t i = 0; i + 1 < names->size() && at >= 0; ++i) at = folder_below(at, (*names)[i], why);
    if (at < 0) return -1;
    const int fd = plain_file_in(at, names->back(), why);
    if (at != output_folder().fd) ::close(at);
    return fd;
}

bool file_device_allowed(const std::string& uri, std::string& why) {
    if (strncasecmp(uri.c_str(), "file:", 5) != 0) return true;
    const int fd = open_output_file(uri, why);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace tg
