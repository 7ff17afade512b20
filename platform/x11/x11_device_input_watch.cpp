#include "x11_device_input_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "x11_connection.h"
#include "xtest_echoes.h"

// Last: Xlib's macros clash with other headers.
#include <X11/extensions/XInput2.h>

namespace kestrova::platform::x11 {
namespace {

// The id of the slave pointer XTEST input comes from; -1 when the server has none.
int xtest_pointer_id(Display* display) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    int id = -1;
    for (int i = 0; i < count && id < 0; ++i)
        if (devices[i].use == XISlavePointer && devices[i].name != nullptr &&
            std::strstr(devices[i].name, "XTEST") != nullptr)
            id = devices[i].deviceid;
    if (devices != nullptr) XIFreeDeviceInfo(devices);
    return id;
}

// The raw values of axes 0 and 1 (x and y); false when the event lacks either.
bool raw_position(const XIRawEvent& event, double& x, double& y) {
    int value = 0;
    bool have_x = false, have_y = false;
    for (int axis = 0; axis < event.valuators.mask_len * 8; ++axis) {
        if (!XIMaskIsSet(event.valuators.mask, axis)) continue;
        if (axis == 0) {
            x = event.raw_values[value];
            have_x = true;
        } else if (axis == 1) {
            y = event.raw_values[value];
            have_y = true;
        }
        ++value;
    }
    return have_x && have_y;
}

// Whether a raw event is this process's own XTEST input coming back.
bool own_echo(const XIRawEvent& event, int xtest_id) {
    if (event.sourceid != xtest_id) return false;
    if (event.evtype == XI_RawMotion) {
        double x = 0, y = 0;
        return raw_position(event, x, y) && take_xtest_motion(x, y);
    }
    return take_xtest_button(static_cast<unsigned int>(event.detail),
                             event.evtype == XI_RawButtonPress);
}

}  // namespace

X11DeviceInputWatch::X11DeviceInputWatch() {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

X11DeviceInputWatch::~X11DeviceInputWatch() {
    if (wake_fd_ >= 0) close(wake_fd_);
}

void X11DeviceInputWatch::stop() {
    stop_requested_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake_fd_, &one, sizeof one);
}

void X11DeviceInputWatch::run(const std::function<void()>& on_device_input) {
    X11Connection connection("device input watch");
    Display* display = connection.display();
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base))
        throw std::runtime_error("the X server has no XInput extension");
    // Raw events of master devices, whatever grabs other clients hold, need 2.1.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1))
        throw std::runtime_error("the X server has no XInput 2.1");
    const int xtest_id = xtest_pointer_id(display);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    connection.throw_if_broken();

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    while (!stop_requested_.load()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            XGenericEventCookie& cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != opcode ||
                !XGetEventData(display, &cookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            const bool hand = !own_echo(*raw, xtest_id);
            XFreeEventData(display, &cookie);
            if (hand) on_device_input();
        }
        // The lost display has been reported by the connection; the watch just ends.
        if (connection.broken()) return;
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
}

}  // namespace kestrova::platform::x11
