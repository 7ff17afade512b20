/* A Wayland client for the GNOME tests: one fullscreen window of a plain colour that prints,
 * one line each and flushed at once, the pointer and keyboard events it receives, with
 * surface coordinates:
 *   mapped W H                  the window was shown at this size
 *   enter X Y / leave           the pointer came onto / left the window
 *   motion X Y
 *   button CODE pressed|released        CODE is the evdev code (272 left, 273 right, 274 middle)
 *   axis vertical|horizontal VALUE      VALUE > 0 is down or right
 *   axis_discrete vertical|horizontal STEPS
 *   keyboard enter / keyboard leave
 *   key CODE pressed|released           CODE is the evdev key code (30 "a", 60 F2)
 * It runs until it is killed or the compositor goes away. */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

struct client {
    struct wl_display *display;
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct wl_seat *seat;
    struct xdg_wm_base *wm_base;
    struct wl_pointer *pointer;
    struct wl_keyboard *keyboard;
    struct wl_surface *surface;
    struct xdg_surface *xdg_surface;
    struct xdg_toplevel *toplevel;
    struct wl_buffer *buffer;
    int width, height;
    int pending_width, pending_height;
    bool mapped;
};

static void print_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

static void print_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static void fail(const char *what) {
    fprintf(stderr, "pointer_client: %s\n", what);
    exit(1);
}

/* A fixed-point coordinate as the shortest exact decimal: "640" or "640.5". */
static void format_fixed(char *out, size_t size, wl_fixed_t value) {
    snprintf(out, size, "%.8g", wl_fixed_to_double(value));
}

static struct wl_buffer *filled_buffer(struct client *c, int width, int height) {
    const int stride = width * 4;
    const size_t size = (size_t)stride * (size_t)height;
    int fd = memfd_create("pointer-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)size) != 0) fail("no shared memory");
    uint32_t *pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) fail("cannot map shared memory");
    for (size_t i = 0; i < size / 4; i++) pixels[i] = 0xff2a6f97u;
    munmap(pixels, size);
    struct wl_shm_pool *pool = wl_shm_create_pool(c->shm, fd, (int32_t)size);
    struct wl_buffer *buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

static void frame_done(void *data, struct wl_callback *callback, uint32_t time) {
    (void)time;
    struct client *c = data;
    wl_callback_destroy(callback);
    if (!c->mapped) {
        c->mapped = true;
        print_line("mapped %d %d", c->width, c->height);
    }
}

static const struct wl_callback_listener frame_listener = {.done = frame_done};

static void surface_configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial) {
    struct client *c = data;
    xdg_surface_ack_configure(xdg_surface, serial);
    int width = c->pending_width > 0 ? c->pending_width : 1280;
    int height = c->pending_height > 0 ? c->pending_height : 720;
    if (c->buffer && width == c->width && height == c->height) return;
    if (c->buffer) wl_buffer_destroy(c->buffer);
    c->width = width;
    c->height = height;
    c->buffer = filled_buffer(c, width, height);
    wl_surface_attach(c->surface, c->buffer, 0, 0);
    wl_surface_damage(c->surface, 0, 0, width, height);
    if (!c->mapped) wl_callback_add_listener(wl_surface_frame(c->surface), &frame_listener, c);
    wl_surface_commit(c->surface);
}

static const struct xdg_surface_listener surface_listener = {.configure = surface_configure};

static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width,
                               int32_t height, struct wl_array *states) {
    (void)toplevel;
    (void)states;
    struct client *c = data;
    c->pending_width = width;
    c->pending_height = height;
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel) {
    (void)data;
    (void)toplevel;
    exit(0);
}

static const struct xdg_toplevel_listener toplevel_listener = {
    .configure = toplevel_configure,
    .close = toplevel_close,
};

static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial) {
    (void)data;
    xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {.ping = wm_base_ping};

static void pointer_enter(void *data, struct wl_pointer *pointer, uint32_t serial,
                          struct wl_surface *surface, wl_fixed_t x, wl_fixed_t y) {
    (void)data, (void)pointer, (void)serial, (void)surface;
    char xs[32], ys[32];
    format_fixed(xs, sizeof xs, x);
    format_fixed(ys, sizeof ys, y);
    print_line("enter %s %s", xs, ys);
}

static void pointer_leave(void *data, struct wl_pointer *pointer, uint32_t serial,
                          struct wl_surface *surface) {
    (void)data, (void)pointer, (void)serial, (void)surface;
    print_line("leave");
}

static void pointer_motion(void *data, struct wl_pointer *pointer, uint32_t time, wl_fixed_t x,
                           wl_fixed_t y) {
    (void)data, (void)pointer, (void)time;
    char xs[32], ys[32];
    format_fixed(xs, sizeof xs, x);
    format_fixed(ys, sizeof ys, y);
    print_line("motion %s %s", xs, ys);
}

static void pointer_button(void *data, struct wl_pointer *pointer, uint32_t serial,
                           uint32_t time, uint32_t button, uint32_t state) {
    (void)data, (void)pointer, (void)serial, (void)time;
    print_line("button %u %s", button,
               state == WL_POINTER_BUTTON_STATE_PRESSED ? "pressed" : "released");
}

static const char *axis_name(uint32_t axis) {
    return axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "vertical" : "horizontal";
}

static void pointer_axis(void *data, struct wl_pointer *pointer, uint32_t time, uint32_t axis,
                         wl_fixed_t value) {
    (void)data, (void)pointer, (void)time;
    char vs[32];
    format_fixed(vs, sizeof vs, value);
    print_line("axis %s %s", axis_name(axis), vs);
}

static void pointer_frame(void *data, struct wl_pointer *pointer) { (void)data, (void)pointer; }

static void pointer_axis_source(void *data, struct wl_pointer *pointer, uint32_t source) {
    (void)data, (void)pointer, (void)source;
}

static void pointer_axis_stop(void *data, struct wl_pointer *pointer, uint32_t time,
                              uint32_t axis) {
    (void)data, (void)pointer, (void)time, (void)axis;
}

static void pointer_axis_discrete(void *data, struct wl_pointer *pointer, uint32_t axis,
                                  int32_t discrete) {
    (void)data, (void)pointer;
    print_line("axis_discrete %s %d", axis_name(axis), discrete);
}

static const struct wl_pointer_listener pointer_listener = {
    .enter = pointer_enter,
    .leave = pointer_leave,
    .motion = pointer_motion,
    .button = pointer_button,
    .axis = pointer_axis,
    .frame = pointer_frame,
    .axis_source = pointer_axis_source,
    .axis_stop = pointer_axis_stop,
    .axis_discrete = pointer_axis_discrete,
};

static void keyboard_keymap(void *data, struct wl_keyboard *keyboard, uint32_t format, int32_t fd,
                            uint32_t size) {
    (void)data, (void)keyboard, (void)format, (void)size;
    close(fd);
}

static void keyboard_enter(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                           struct wl_surface *surface, struct wl_array *keys) {
    (void)data, (void)keyboard, (void)serial, (void)surface, (void)keys;
    print_line("keyboard enter");
}

static void keyboard_leave(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                           struct wl_surface *surface) {
    (void)data, (void)keyboard, (void)serial, (void)surface;
    print_line("keyboard leave");
}

static void keyboard_key(void *data, struct wl_keyboard *keyboard, uint32_t serial, uint32_t time,
                         uint32_t key, uint32_t state) {
    (void)data, (void)keyboard, (void)serial, (void)time;
    print_line("key %u %s", key, state == WL_KEYBOARD_KEY_STATE_PRESSED ? "pressed" : "released");
}

static void keyboard_modifiers(void *data, struct wl_keyboard *keyboard, uint32_t serial,
                               uint32_t depressed, uint32_t latched, uint32_t locked,
                               uint32_t group) {
    (void)data, (void)keyboard, (void)serial, (void)depressed, (void)latched, (void)locked,
        (void)group;
}

static void keyboard_repeat_info(void *data, struct wl_keyboard *keyboard, int32_t rate,
                                 int32_t delay) {
    (void)data, (void)keyboard, (void)rate, (void)delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    .keymap = keyboard_keymap,
    .enter = keyboard_enter,
    .leave = keyboard_leave,
    .key = keyboard_key,
    .modifiers = keyboard_modifiers,
    .repeat_info = keyboard_repeat_info,
};

static void seat_capabilities(void *data, struct wl_seat *seat, uint32_t capabilities) {
    struct client *c = data;
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
        c->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c->pointer, &pointer_listener, c);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
        c->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c->keyboard, &keyboard_listener, c);
    }
}

static void seat_name(void *data, struct wl_seat *seat, const char *name) {
    (void)data, (void)seat, (void)name;
}

static const struct wl_seat_listener seat_listener = {
    .capabilities = seat_capabilities,
    .name = seat_name,
};

static uint32_t min_version(uint32_t offered, uint32_t wanted) {
    return offered < wanted ? offered : wanted;
}

static void registry_global(void *data, struct wl_registry *registry, uint32_t name,
                            const char *interface, uint32_t version) {
    struct client *c = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        c->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        c->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(c->wm_base, &wm_base_listener, c);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !c->seat) {
        c->seat = wl_registry_bind(registry, name, &wl_seat_interface, min_version(version, 5));
        wl_seat_add_listener(c->seat, &seat_listener, c);
    }
}

static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {
    .global = registry_global,
    .global_remove = registry_global_remove,
};

int main(void) {
    struct client c = {0};
    c.display = wl_display_connect(NULL);
    if (!c.display) fail("cannot connect to the Wayland display");
    struct wl_registry *registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &registry_listener, &c);
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wm_base || !c.seat)
        fail("the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wl_seat");

    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdg_surface = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
    xdg_surface_add_listener(c.xdg_surface, &surface_listener, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdg_surface);
    xdg_toplevel_add_listener(c.toplevel, &toplevel_listener, &c);
    xdg_toplevel_set_title(c.toplevel, "Kestrova pointer client");
    xdg_toplevel_set_app_id(c.toplevel, "io.kestrova.PointerClient");
    xdg_toplevel_set_fullscreen(c.toplevel, NULL);
    wl_surface_commit(c.surface);

    while (wl_display_dispatch(c.display) != -1) {
    }
    return 0;
}
