#include "status_notifier_host_watch.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace kestrova::platform::xdg {
namespace {

constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr int CALL_TIMEOUT_MS = 5000;
// A watcher may own its name a moment before it answers, or before a panel registers with
// it; it is asked again at this pace while it owns the name without a host.
constexpr unsigned ASK_AGAIN_MS = 500;

}  // namespace

struct StatusNotifierHostWatch::State {
    std::function<void()> on_change;
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    GDBusConnection* connection = nullptr;
    guint name_watch = 0;
    guint host_signal = 0;
    GSource* ask_again = nullptr;
    std::string owner;
    // Counts owner changes, so that an answer from an owner that has gone is left alone.
    unsigned owner_generation = 0;
    bool asking = false;
    bool present = false;
    bool settled = false;
    bool closing = false;
    // Callbacks GLib still owes, each of which gets this state.
    int owed = 0;

    // The callbacks below are called by GLib, so nothing may leave them: running out of
    // memory ends the process there, as it does inside GLib itself.

    void update(bool now_present) {
        const bool changed = now_present != present || !settled;
        present = now_present;
        settled = true;
        if (changed && !closing) on_change();
    }

    void stop_asking_again() {
        if (ask_again == nullptr) return;
        g_source_destroy(ask_again);
        g_source_unref(ask_again);
        ask_again = nullptr;
    }

    void ask_later() {
        if (ask_again != nullptr || closing) return;
        ask_again = g_timeout_source_new(ASK_AGAIN_MS);
        g_source_set_callback(
            ask_again,
            [](gpointer data) noexcept -> gboolean {
                auto* state = static_cast<State*>(data);
                g_source_unref(state->ask_again);
                state->ask_again = nullptr;
                state->ask();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(ask_again, context);
    }

    void forget_owner() {
        owner.clear();
        ++owner_generation;
        stop_asking_again();
        if (host_signal != 0) g_dbus_connection_signal_unsubscribe(connection, host_signal);
        host_signal = 0;
    }

    struct Call {
        State* state;
        unsigned generation;
    };

    void ask() {
        if (asking || owner.empty() || closing) return;
        asking = true;
        ++owed;
        g_dbus_connection_call(connection, owner.c_str(), WATCHER_PATH,
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", WATCHER, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
                               cancellable, on_answer, new Call{this, owner_generation});
    }

    static void on_answer(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto* call = static_cast<Call*>(data);
        State& state = *call->state;
        const bool current = call->generation == state.owner_generation;
        delete call;
        --state.owed;
        state.asking = false;
        GVariant* answer =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        bool registered = false;
        if (answer != nullptr) {
            GVariant* value = nullptr;
            g_variant_get(answer, "(v)", &value);
            registered =
                g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(answer);
        }
        if (state.closing) return;
        if (!current) {
            state.ask();
            return;
        }
        state.update(registered);
        if (!registered) state.ask_later();
    }

    static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar*, GVariant*, gpointer data) noexcept {
        auto* state = static_cast<State*>(data);
        state->stop_asking_again();
        state->ask();
    }

    static void on_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                            gpointer data) noexcept {
        auto* state = static_cast<State*>(data);
        if (state->closing) return;
        state->forget_owner();
        state->owner = owner;
        ++state->owed;
        state->host_signal = g_dbus_connection_signal_subscribe(
            connection, owner, WATCHER, "StatusNotifierHostRegistered", WATCHER_PATH, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, state, release);
        state->ask();
    }

    // Also when the bus connection closes.
    static void on_vanished(GDBusConnection*, const gchar*, gpointer data) noexcept {
        auto* state = static_cast<State*>(data);
        state->forget_owner();
        state->update(false);
    }

    static void on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept {
        auto* state = static_cast<State*>(data);
        --state->owed;
        GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
        if (connection == nullptr || state->closing) {
            if (connection != nullptr) g_object_unref(connection);
            state->update(false);
            return;
        }
        state->connection = connection;
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        ++state->owed;
        state->name_watch =
            g_bus_watch_name_on_connection(connection, WATCHER, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           on_appeared, on_vanished, state, release);
    }

    static void release(gpointer data) noexcept { --static_cast<State*>(data)->owed; }
};

StatusNotifierHostWatch::StatusNotifierHostWatch(std::function<void()> on_change)
    : state_(std::make_unique<State>()) {
    state_->on_change = std::move(on_change);
    state_->context = g_main_context_ref_thread_default();
    state_->cancellable = g_cancellable_new();
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // "disabled:" names no bus; asking GDBus would only start its threads to find that out.
    if (address == nullptr || *address == '\0' || std::string_view(address) == "disabled:") {
        state_->settled = true;
        return;
    }
    ++state_->owed;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, state_->cancellable, State::on_connected, state_.get());
}

StatusNotifierHostWatch::~StatusNotifierHostWatch() {
    State& state = *state_;
    state.closing = true;
    g_cancellable_cancel(state.cancellable);
    state.forget_owner();
    if (state.name_watch != 0) g_bus_unwatch_name(state.name_watch);
    // Each callback GLib still owes points at this state: it must have run before it goes.
    while (state.owed > 0) g_main_context_iteration(state.context, TRUE);
    if (state.connection != nullptr) g_object_unref(state.connection);
    g_object_unref(state.cancellable);
    g_main_context_unref(state.context);
}

bool StatusNotifierHostWatch::present() const {
    return state_->present;
}

bool StatusNotifierHostWatch::settled() const {
    return state_->settled;
}

}  // namespace kestrova::platform::xdg
