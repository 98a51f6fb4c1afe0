// The printer ports LPT1 and LPT2. Each stands for what the environment
// variable TG_LPT1 or TG_LPT2 names: "|command" pipes the bytes to sh -c;
// any other value is a path (device or file) appended to; unset or empty
// means LPT1.PRN or LPT2.PRN in the current folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tg {

class PortSink {
public:
    virtual ~PortSink() = default;
    // Opens the port if it is not open yet; throws DosError when it cannot be.
    virtual void open() {}
    // Hands bytes to the port; throws DosError when they cannot go out.
    virtual void write(std::string_view bytes) = 0;
    // Ends the port's use; throws DosError when a port command failed.
    virtual void close() = 0;
};

// Port number 0 (LPT1) or 1 (LPT2), opened at its first byte.
std::unique_ptr<PortSink> printer_port(int number);

// What the port of `number` stands for, as it would be opened.
std::string port_target(int number);

// A file (through an OutputFile, put in place when the port closes) or,
// for "-", standard output, standing in for a port; opened at its first byte.
std::unique_ptr<PortSink> file_port(const std::string& path);

// A port that keeps what it receives, for tests.
class MemoryPort : public PortSink {
public:
    void write(std::string_view bytes) override { received.append(bytes); }
    void close() override { closed = true; }
    std::string received;
    bool closed = false;
};

}  // namespace tg
