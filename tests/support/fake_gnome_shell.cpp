#include "fake_gnome_shell.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrova::testing {
namespace {

constexpr const char* NAME = "io.kestrova.Shell";
constexpr const char* PATH = "/io/kestrova/Shell";
constexpr const char* INTERFACE = "io.kestrova.Shell1";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

std::string interface_xml() {
    std::ifstream file(KESTROVA_GNOME_INTERFACE_XML);
    std::stringstream text;
    text << file.rdbuf();
    if (text.str().empty()) throw std::runtime_error("cannot read " KESTROVA_GNOME_INTERFACE_XML);
    return text.str();
}

}  // namespace

FakeGnomeShell::FakeGnomeShell(const std::string& bus_address) {
    GError* error = nullptr;
    interface_ = g_dbus_node_info_new_for_xml(interface_xml().c_str(), &error);
    if (interface_ == nullptr) throw std::runtime_error(error->message);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) throw std::runtime_error(error->message);
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        connection_, PATH, g_dbus_node_info_lookup_interface(interface_, INTERFACE), &vtable, this,
        nullptr, &error);
    g_main_context_pop_thread_default(context_);
    if (registration_ == 0) throw std::runtime_error(error->message);
    thread_ = std::thread([this] {
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    rejoin_bus();
}

FakeGnomeShell::~FakeGnomeShell() {
    // Ends the loop from inside it, also when it has not started running yet; with the loop
    // ended no call is answered any more, and what is still queued for it is dropped.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_dbus_node_info_unref(interface_);
}

void FakeGnomeShell::rejoin_bus() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", NAME, 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) throw std::runtime_error("the fake shell cannot own its name");
    g_variant_unref(reply);
}

void FakeGnomeShell::leave_bus() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", NAME), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
}

void FakeGnomeShell::refuse_accelerator(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    refused_.insert(accelerator);
}

std::vector<std::string> FakeGnomeShell::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeGnomeShell::call_count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

bool FakeGnomeShell::called(const std::string& line, std::size_t from) {
    std::lock_guard lock(mutex_);
    return from <= calls_.size() && std::find(calls_.begin() + static_cast<std::ptrdiff_t>(from),
                                              calls_.end(), line) != calls_.end();
}

void FakeGnomeShell::note(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

void FakeGnomeShell::emit(const char* member, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, PATH, INTERFACE, member, parameters,
                                  nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void FakeGnomeShell::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<FakeGnomeShell*>(data)->answer(method, parameters, invocation);
}

void FakeGnomeShell::answer(const std::string& method, GVariant* parameters,
                            GDBusMethodInvocation* invocation) {
    if (method == "MoveTo") {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        note("MoveTo " + std::to_string(x) + " " + std::to_string(y));
        std::lock_guard lock(mutex_);
        x_ = std::clamp(x, 0, WIDTH - 1);
        y_ = std::clamp(y, 0, HEIGHT - 1);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ii)", x_, y_));
        return;
    }
    if (method == "GetPointer") {
        note("GetPointer");
        std::lock_guard lock(mutex_);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(iiu)", x_, y_, 0u));
        return;
    }
    if (method == "GetScreenSize") {
        note("GetScreenSize");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ii)", WIDTH, HEIGHT));
        return;
    }
    if (method == "Version") {
        note("Version");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "1.1.1"));
        return;
    }
    if (method == "PressButton" || method == "ReleaseButton" || method == "PressKey" ||
        method == "ReleaseKey") {
        guint32 value = 0;
        g_variant_get(parameters, "(u)", &value);
        char hex[16];
        g_snprintf(hex, sizeof hex, "0x%x", value);
        note(method + " " + (method.ends_with("Key") ? std::string(hex) : std::to_string(value)));
    } else if (method == "Scroll") {
        gint32 dx = 0;
        gint32 dy = 0;
        g_variant_get(parameters, "(ii)", &dx, &dy);
        note("Scroll " + std::to_string(dx) + " " + std::to_string(dy));
    } else if (method == "GrabHotkeys") {
        GVariantIter* bindings = nullptr;
        g_variant_get(parameters, "(a{ss})", &bindings);
        std::map<std::string, std::string> sorted;
        const gchar* name = nullptr;
        const gchar* accelerator = nullptr;
        while (g_variant_iter_next(bindings, "{&s&s}", &name, &accelerator))
            sorted[name] = accelerator;
        g_variant_iter_free(bindings);
        std::string line = "GrabHotkeys";
        bool refused = false;
        for (const auto& [hotkey, key] : sorted) {
            line += " " + hotkey + "=" + key;
            std::lock_guard lock(mutex_);
            refused = refused || refused_.contains(key);
        }
        note(line);
        if (refused) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "io.kestrova.Shell1.Error.InvalidArgument", "taken");
            return;
        }
    } else {
        note(method);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace kestrova::testing
