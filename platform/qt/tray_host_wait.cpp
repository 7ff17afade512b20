#include "tray_host_wait.h"

#include <glib-unix.h>
#include <glib.h>

#include <stdexcept>

#include "platform/linux/status_notifier_host_watch.h"
#include "platform/x11/x11_tray_selection_watch.h"

namespace kestrova::platform::qt {
namespace {

// How long the session bus may take to say whether a host is there before the start counts
// as one without a tray (the wait goes on all the same).
constexpr unsigned START_ANSWER_MS = 5000;

// The calling thread's own main context for as long as it lives, apart from the default one
// that Qt's event loop takes later.
class PrivateMainContext {
  public:
    PrivateMainContext() : context_(g_main_context_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~PrivateMainContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    PrivateMainContext(const PrivateMainContext&) = delete;
    PrivateMainContext& operator=(const PrivateMainContext&) = delete;

    GMainContext* get() const { return context_; }

  private:
    GMainContext* context_;
};

// A source of `context` that lives as long as this object.
class AttachedSource {
  public:
    AttachedSource(GSource* source, GMainContext* context, GSourceFunc callback, void* data)
        : source_(source) {
        g_source_set_callback(source_, callback, data, nullptr);
        g_source_attach(source_, context);
    }
    ~AttachedSource() {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    AttachedSource(const AttachedSource&) = delete;
    AttachedSource& operator=(const AttachedSource&) = delete;

  private:
    GSource* source_;
};

class Waiter {
  public:
    explicit Waiter(GMainContext* context) : context_(context), bus_([this] { wake(); }) {}

    TrayHostWait run(const std::function<void(const std::string&)>& on_none_at_start) {
        AttachedSource x11_readable(
            g_unix_fd_source_new(x11_.file_descriptor(),
                                 static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)),
            context_, G_SOURCE_FUNC(on_x11_readable), this);
        AttachedSource start_answer_deadline(
            g_timeout_source_new(START_ANSWER_MS), context_,
            [](gpointer data) noexcept {
                static_cast<Waiter*>(data)->start_answered_ = true;
                return gboolean{G_SOURCE_REMOVE};
            },
            this);

        wake();
        while (!found_ && !x11_.lost() && !bus_.settled() && !start_answered_)
            g_main_context_iteration(context_, TRUE);
        if (found_) return TrayHostWait::there_at_start;
        if (!x11_.lost()) {
            on_none_at_start(
                "no system tray available (no StatusNotifier host on the session bus and no "
                "X11 tray)");
        }
        while (!found_ && !x11_.lost()) g_main_context_iteration(context_, TRUE);
        if (!found_) throw std::runtime_error("X connection for the tray host watch was lost");
        return TrayHostWait::appeared;
    }

  private:
    static gboolean on_x11_readable(gint, GIOCondition, gpointer data) noexcept {
        static_cast<Waiter*>(data)->wake();
        return G_SOURCE_CONTINUE;
    }

    void wake() {
        if (!found_) found_ = bus_.present() || x11_.tray_present();
    }

    GMainContext* context_;
    x11::X11TraySelectionWatch x11_;
    xdg::StatusNotifierHostWatch bus_;
    bool found_ = false;
    bool start_answered_ = false;
};

}  // namespace

TrayHostWait wait_for_tray_host(
    const std::function<void(const std::string& why)>& on_none_at_start) {
    PrivateMainContext context;
    Waiter waiter(context.get());
    return waiter.run(on_none_at_start);
}

}  // namespace kestrova::platform::qt
