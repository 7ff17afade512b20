#pragma once

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::testing {

// A stand-in for the GNOME Shell extension on a private bus: it owns io.kestrova.Shell and
// exports io.kestrova.Shell1 (the extension's own interface XML) from a thread of its own,
// notes every call as a line ("MoveTo 10 20", "GrabHotkeys mark=plus record=F2") and
// answers as the extension would on a 1280 x 720 screen. Tests emit its signals.
class FakeGnomeShell {
  public:
    explicit FakeGnomeShell(const std::string& bus_address);
    ~FakeGnomeShell();
    FakeGnomeShell(const FakeGnomeShell&) = delete;
    FakeGnomeShell& operator=(const FakeGnomeShell&) = delete;

    // The calls so far, in order.
    std::vector<std::string> calls();
    // Whether a call was noted exactly as `line`, counting from call number `from`.
    bool called(const std::string& line, std::size_t from = 0);
    std::size_t call_count();

    // Emits a signal of the interface, e.g. ("PointerMoved", g_variant_new("(ii)", 5, 6)).
    void emit(const char* member, GVariant* parameters);
    // Gives the name up and takes it again, as a restarted shell does.
    void leave_bus();
    void rejoin_bus();
    // GrabHotkeys refuses a set that holds this accelerator.
    void refuse_accelerator(const std::string& accelerator);

  private:
    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data);
    void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation);
    void note(std::string line);

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* interface_ = nullptr;
    guint registration_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> refused_;
    int x_ = 0;
    int y_ = 0;
};

}  // namespace kestrova::testing
