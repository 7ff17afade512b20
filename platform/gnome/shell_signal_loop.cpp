#include "shell_signal_loop.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace kestrova::platform::gnome {

// What one run() shares with its callbacks.
struct ShellSignalLoop::Session {
    ShellBus& bus;
    const Start& start;
    const OnSignal& on_signal;
    std::string failure;
    bool failed = false;
};

ShellSignalLoop::ShellSignalLoop() : context_(g_main_context_new()) {}

ShellSignalLoop::~ShellSignalLoop() {
    g_main_context_unref(context_);
}

void ShellSignalLoop::stop() {
    stopped_ = true;
    g_main_context_wakeup(context_);
}

void ShellSignalLoop::wake() {
    woken_ = true;
    g_main_context_wakeup(context_);
}

void ShellSignalLoop::on_shell_appeared(GDBusConnection*, const gchar*, const gchar*,
                                        gpointer data) {
    auto* session = static_cast<Session*>(data);
    try {
        session->start(session->bus);
    } catch (const std::exception& failure) {
        session->failure = failure.what();
        session->failed = true;
    } catch (...) {
        session->failure = "the GNOME Shell helper refused to start";
        session->failed = true;
    }
}

void ShellSignalLoop::on_shell_vanished(GDBusConnection*, const gchar*, gpointer) {
    // Nothing to give back: the extension forgot this client as it went. Its next
    // appearance starts the hook again.
}

void ShellSignalLoop::on_signal_received(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                         const gchar* member, GVariant* parameters, gpointer data) {
    auto* session = static_cast<Session*>(data);
    try {
        session->on_signal(session->bus, member, parameters);
    } catch (...) {
        // The loop goes on delivering signals.
    }
}

void ShellSignalLoop::on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto* session = static_cast<Session*>(data);
    session->failure = "the session bus closed the connection";
    session->failed = true;
}

void ShellSignalLoop::run(const Start& start, const OnSignal& on_signal, const OnWake& on_wake) {
    g_main_context_push_thread_default(context_);
    struct PopContext {
        GMainContext* context;
        ~PopContext() { g_main_context_pop_thread_default(context); }
    } pop{context_};

    ShellBus bus;
    Session session{bus, start, on_signal, {}, false};
    const gulong closed =
        g_signal_connect(bus.connection(), "closed", G_CALLBACK(on_closed), &session);
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus.connection(), SHELL_BUS_NAME, SHELL_INTERFACE, nullptr, SHELL_OBJECT_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal_received, &session, nullptr);
    const guint watch = g_bus_watch_name_on_connection(
        bus.connection(), SHELL_BUS_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE, on_shell_appeared,
        on_shell_vanished, &session, nullptr);
    while (!stopped_ && !session.failed) {
        if (woken_.exchange(false) && on_wake) {
            try {
                on_wake(bus);
            } catch (...) {
            }
        }
        g_main_context_iteration(context_, TRUE);
    }
    g_bus_unwatch_name(watch);
    g_dbus_connection_signal_unsubscribe(bus.connection(), subscription);
    g_signal_handler_disconnect(bus.connection(), closed);
    // What is still queued for this context was meant for the session about to go.
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    if (session.failed && !stopped_) throw std::runtime_error(session.failure);
}

}  // namespace kestrova::platform::gnome
