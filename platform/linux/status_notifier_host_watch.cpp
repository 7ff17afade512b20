#include "status_notifier_host_watch.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrova::platform::xdg {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr int CALL_TIMEOUT_MS = 5000;
// A watcher may own its name a moment before it answers, or before a panel registers with
// it; it is asked again at this pace while it owns the name without a host.
constexpr auto ASK_AGAIN_AFTER = std::chrono::milliseconds(500);

class Error {
  public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    DBusError* get() { return &error_; }
    bool set() const { return dbus_error_is_set(&error_); }
    bool is(const char* name) const { return dbus_error_has_name(&error_, name); }

  private:
    DBusError error_;
};

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // "disabled:" names no bus.
    if (address == nullptr || *address == '\0' || std::strcmp(address, "disabled:") == 0) return;
    Error error;
    connection_ = dbus_connection_open_private(address, error.get());
    if (connection_ == nullptr) return;
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    const std::string owner_changes =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
            "DBus',member='NameOwnerChanged',arg0='") +
        WATCHER + "'";
    const std::string host_registrations = std::string("type='signal',interface='") + WATCHER +
                                           "',member='StatusNotifierHostRegistered'";
    if (dbus_bus_register(connection_, error.get()))
        dbus_bus_add_match(connection_, owner_changes.c_str(), error.get());
    if (!error.set()) dbus_bus_add_match(connection_, host_registrations.c_str(), error.get());
    if (error.set()) close();
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
    close();
}

void StatusNotifierHostWatch::close() {
    if (connection_ == nullptr) return;
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
    present_ = false;
    ask_again_ = false;
}

int StatusNotifierHostWatch::file_descriptor() const {
    int descriptor = -1;
    if (connection_ == nullptr || !dbus_connection_get_unix_fd(connection_, &descriptor)) return -1;
    return descriptor;
}

int StatusNotifierHostWatch::ask_again_in_ms() const {
    if (connection_ == nullptr || !ask_again_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        ask_again_at_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool StatusNotifierHostWatch::present() {
    if (connection_ == nullptr) return false;
    bool changed = take_in_messages() || !asked_;
    if (ask_again_ && std::chrono::steady_clock::now() >= ask_again_at_) changed = true;
    // A watcher that changes while it is asked is asked again.
    while (changed && connection_ != nullptr) {
        ask_watcher();
        changed = take_in_messages();
    }
    return present_;
}

// True when something arrived that may change the answer.
bool StatusNotifierHostWatch::take_in_messages() {
    dbus_connection_read_write(connection_, 0);
    bool changed = false;
    while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged") ||
            dbus_message_is_signal(message, WATCHER, "StatusNotifierHostRegistered"))
            changed = true;
        dbus_message_unref(message);
    }
    if (!dbus_connection_get_is_connected(connection_)) {
        close();
        return false;
    }
    return changed;
}

void StatusNotifierHostWatch::ask_watcher() {
    asked_ = true;
    ask_again_ = false;
    present_ = false;
    DBusMessage* call = dbus_message_new_method_call(WATCHER, WATCHER_PATH,
                                                     "org.freedesktop.DBus.Properties", "Get");
    if (call == nullptr) return;
    // Only a watcher that runs counts: starting one through the bus would show no panel.
    dbus_message_set_auto_start(call, FALSE);
    const char* interface = WATCHER;
    const char* property = "IsStatusNotifierHostRegistered";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                             DBUS_TYPE_INVALID);
    Error error;
    DBusMessage* answer =
        dbus_connection_send_with_reply_and_block(connection_, call, CALL_TIMEOUT_MS, error.get());
    dbus_message_unref(call);
    if (answer != nullptr) {
        DBusMessageIter arguments, variant;
        if (dbus_message_iter_init(answer, &arguments) &&
            dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&arguments, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t registered = FALSE;
                dbus_message_iter_get_basic(&variant, &registered);
                present_ = registered;
            }
        }
        dbus_message_unref(answer);
    }
    // No owner: its arrival is a NameOwnerChanged. Any other no is asked again later.
    const bool no_owner =
        error.is(DBUS_ERROR_NAME_HAS_NO_OWNER) || error.is(DBUS_ERROR_SERVICE_UNKNOWN);
    if (!present_ && !no_owner) {
        ask_again_ = true;
        ask_again_at_ = std::chrono::steady_clock::now() + ASK_AGAIN_AFTER;
    }
}

}  // namespace kestrova::platform::xdg
