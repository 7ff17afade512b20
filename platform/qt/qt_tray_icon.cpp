#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/display.h"
#include "platform/tray_icon.h"
#include "qt_image.h"
#include "tray_host_wait.h"

namespace kestrova::platform {
namespace {

class QtTrayIcon final : public TrayIcon {
  public:
    explicit QtTrayIcon(std::unique_ptr<QSystemTrayIcon>& icon) : icon_(icon) {}
    void stop() override {
        if (icon_) icon_->hide();
        QCoreApplication::quit();
    }

  private:
    std::unique_ptr<QSystemTrayIcon>& icon_;
};

// Bytes a D-Bus address may carry as they are; every other byte is written as %XX.
std::string escape_dbus_address_value(const std::string& value) {
    static const char* hex = "0123456789abcdef";
    std::string escaped;
    for (unsigned char c : value) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' || c == '.' ||
                           c == '\\' || c == '*';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xf];
        }
    }
    return escaped;
}

// The per-user bus of a systemd session, where libdbus itself would look first.
std::string user_bus_address() {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') return {};
    const std::string socket_path = std::string(runtime_dir) + "/bus";
    struct stat info {};
    if (stat(socket_path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid())
        return {};
    return "unix:path=" + escape_dbus_address_value(socket_path);
}

// When its display goes away Qt ends the process with exit(), on the main thread, while
// the other threads run on. Ending at once instead keeps static destructors and exit
// handlers from running under their feet; registered last, this handler runs first.
void end_at_once_on_exit() {
    on_exit([](int status, void*) { _exit(status); }, nullptr);
}

QString menu_text(const std::string& label) {
    // A single '&' would mark a keyboard shortcut instead of showing.
    return QString::fromStdString(label).replace(QStringLiteral("&"), QStringLiteral("&&"));
}

}  // namespace

void prepare_tray_environment() {
    // Qt takes a launcher's start-up notification id out of the environment while other
    // threads may read it; this program shows no window to end that notification anyway.
    unsetenv("DESKTOP_STARTUP_ID");
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
    // Without an address libdbus would "autolaunch" a bus daemon of its own, which outlives
    // this program. No known session bus simply means no StatusNotifier tray.
    std::string address = user_bus_address();
    if (address.empty()) address = "disabled:";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

void remove_tray_icon_at_exit() {
    // Nothing to do: the tray host drops the icon when this process's bus connection ends.
}

void run_tray_icon(const TrayIconSpec& spec) {
    // Qt ends the process when it cannot open its display, so it is asked only once the
    // display is known to answer, and told to use that X display rather than choosing.
    require_display("tray icon");
    // Qt also ends the process when its display goes away, and a program without an icon
    // keeps serving its page then; so Qt starts only once there is a host to show the icon.
    const qt::TrayHostWait host = qt::wait_for_tray_host([&spec](const std::string& why) {
        if (spec.on_no_tray) spec.on_no_tray(why);
    });
    static char program_name[] = "kestrova";
    static char platform_option[] = "-platform";
    static char platform_name[] = "xcb";
    static char* arguments[] = {program_name, platform_option, platform_name, nullptr};
    static int argument_count = 3;
    QApplication application(argument_count, arguments);
    reclaim_display_error_handling();
    end_at_once_on_exit();
    QApplication::setApplicationName(QString::fromStdString(spec.name));
    QApplication::setQuitOnLastWindowClosed(false);

    QMenu menu;
    std::unique_ptr<QSystemTrayIcon> icon;
    QtTrayIcon handle(icon);
    for (const TrayMenuItem& item : spec.menu) {
        QAction* action = menu.addAction(menu_text(item.label));
        QObject::connect(action, &QAction::triggered, [&handle, &item] {
            try {
                if (item.on_chosen) item.on_chosen(handle, item);
            } catch (...) {
                // A failing menu action must not end the tray's loop.
            }
        });
    }
    // Qt picks its kind of tray (StatusNotifier or X11) when the icon is made, and keeps that
    // choice. It registers the icon again by itself with a host that restarts.
    icon = std::make_unique<QSystemTrayIcon>();
    icon->setIcon(QIcon(QPixmap::fromImage(qt::to_qimage(spec.image))));
    icon->setToolTip(QString::fromStdString(spec.title));
    icon->setContextMenu(&menu);
    icon->show();
    if (host == qt::TrayHostWait::appeared && spec.on_tray_appeared) spec.on_tray_appeared();
    QApplication::exec();
}

}  // namespace kestrova::platform
