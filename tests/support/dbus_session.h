#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kestrova::testing {

// A private session bus for one test: its own dbus-daemon with its own configuration (no
// service activation, so nothing is started on the bus's behalf), ended with the object.
// Never touches DBUS_SESSION_BUS_ADDRESS: tests hand address() to the processes they start.
class DbusSession {
public:
    DbusSession();
    ~DbusSession();
    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    const std::string& address() const { return address_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::filesystem::path folder_;
    std::string address_;
};

}  // namespace kestrova::testing
