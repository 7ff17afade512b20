// The body shared by both formats of the extension: the io.kestrova.Shell1 object on the
// session bus. It only moves, presses and reports what it is asked to; what to do with that
// is the program's business. The format's header imports Clutter, Gio, GLib, Meta, Shell and
// Main and defines INTERFACE_XML; its footer creates a KestrovaService on enable().

const BUS_NAME = 'io.kestrova.Shell';
const OBJECT_PATH = '/io/kestrova/Shell';
const INVALID_ARGUMENT = 'io.kestrova.Shell1.Error.InvalidArgument';
const FAILED = 'io.kestrova.Shell1.Error.Failed';

const HOTKEY_NAMES = ['record', 'playback', 'mark'];
const BUTTON_POLL_MS = 10;
const MAX_SCROLL_STEPS = 100;
// How long MoveTo waits for the position to read back as the target (the seat applies a move
// on its own thread) before it answers with whatever it reads.
const MOVE_SETTLE_MS = 100;

// Clutter's button numbers and the bits of the pointer's mask (global.get_pointer()) that show
// them held. Measured on GNOME Shell 43: the native seat sets BUTTON2_MASK (512) for the
// right button and BUTTON3_MASK (1024) for the middle one.
const BUTTON_MASKS = new Map([
    [1, Clutter.ModifierType.BUTTON1_MASK],
    [2, Clutter.ModifierType.BUTTON3_MASK],
    [3, Clutter.ModifierType.BUTTON2_MASK],
]);
// The modifiers mutter's accelerator parser knows; it skips any other name silently.
const ACCELERATOR = /^(<(Release|Primary|Control|Ctrl|Ctl|Shift|Shft|Mod[1-5]|Alt|Meta|Hyper|Super)>)*[^<>]+$/i;

// Mutter rebuilds its table of bound keys in an idle callback of priority
// G_PRIORITY_DEFAULT_IDLE + 10 after a keybinding or its settings change; an idle callback of
// lower priority runs after that.
const KEYBINDINGS_REBUILT_PRIORITY = GLib.PRIORITY_DEFAULT_IDLE + 20;
// The removal of the hotkeys that the last disable() left to run after that rebuild.
let pendingHotkeyRemoval = 0;

// What a method returns when it answers later, through the reply it was given.
const LATER = Symbol('answered later');

class ArgumentError extends Error {}

function clamp(value, low, high) {
    return Math.min(Math.max(value, low), high);
}

function nowMicroseconds() {
    return GLib.get_monotonic_time();
}

// What one client on the bus holds, so that it can be given back when the client leaves.
class ClientState {
    constructor(watchId) {
        this.watchId = watchId;
        this.buttons = new Set();
        this.keys = new Set();
        this.watching = false;
    }
}

var KestrovaService = class KestrovaService {
    constructor({settings, version}) {
        this._settings = settings;
        this._version = version;
        this._clients = new Map();
        this._hotkeyOwner = null;
        this._buttonHolders = new Map();
        this._keyHolders = new Map();
        this._watchers = 0;
        this._pollId = 0;
        this._trackerSignal = 0;
        this._lastMotion = null;
        this._lastMask = 0;
    }

    enable() {
        const seat = Clutter.get_default_backend().get_default_seat();
        this._pointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._tracker = global.backend?.get_cursor_tracker
            ? global.backend.get_cursor_tracker()
            : Meta.CursorTracker.get_for_display(global.display);

        this._addHotkeys();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this._methods());
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
        for (const sender of [...this._clients.keys()])
            this._forgetClient(sender);
        this._removeHotkeys();
        // The virtual devices go with their last reference. Disposing of them here would free
        // their state under the releases just queued to the seat's input thread.
        this._pointer = this._keyboard = this._tracker = this._dbus = null;
    }

    // The object wrapJSObject exports: every method answers through its invocation, so that
    // it knows its caller and returns typed D-Bus errors.
    _methods() {
        const calls = {
            MoveTo: (sender, [x, y], reply) => this._moveTo(x, y, reply),
            PressButton: (sender, [button]) => this._setButton(sender, button, true),
            ReleaseButton: (sender, [button]) => this._setButton(sender, button, false),
            Scroll: (sender, [dx, dy]) => this._scroll(dx, dy),
            PressKey: (sender, [keyval]) => this._setKey(sender, keyval, true),
            ReleaseKey: (sender, [keyval]) => this._setKey(sender, keyval, false),
            GetPointer: () => new GLib.Variant('(iiu)', global.get_pointer()),
            GetScreenSize: () => new GLib.Variant('(ii)', global.display.get_size()),
            StartWatching: sender => this._setWatching(sender, true),
            StopWatching: sender => this._setWatching(sender, false),
            GrabHotkeys: (sender, [bindings], reply) => this._grabHotkeys(sender, bindings, reply),
            ReleaseHotkeys: (sender, args, reply) => this._releaseHotkeys(reply),
            Version: () => new GLib.Variant('(s)', [this._version]),
        };
        const methods = {};
        for (const [name, call] of Object.entries(calls)) {
            methods[`${name}Async`] = (args, invocation) => {
                try {
                    const answered = result => invocation.return_value(result ?? null);
                    const result = call(invocation.get_sender(), args, answered);
                    if (result !== LATER)
                        answered(result);
                } catch (e) {
                    if (e instanceof ArgumentError) {
                        invocation.return_dbus_error(INVALID_ARGUMENT, e.message);
                    } else {
                        logError(e, `Kestrova: ${name}`);
                        invocation.return_dbus_error(FAILED, `${name} failed: ${e.message}`);
                    }
                }
            };
        }
        return methods;
    }

    // The state of the calling client, watched on the bus from its first call that holds
    // something until it leaves.
    _client(sender) {
        let client = this._clients.get(sender);
        if (!client) {
            const watchId = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                Gio.BusNameWatcherFlags.NONE, null, () => this._forgetClient(sender));
            client = new ClientState(watchId);
            this._clients.set(sender, client);
        }
        return client;
    }

    _forgetClient(sender) {
        const client = this._clients.get(sender);
        if (!client)
            return;
        this._clients.delete(sender);
        // Not from inside the watch's own callback, which may be what called this.
        GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
            Gio.bus_unwatch_name(client.watchId);
            return GLib.SOURCE_REMOVE;
        });
        for (const button of client.buttons)
            this._release(this._buttonHolders, button, sender, state => this._notifyButton(button, state));
        for (const keyval of client.keys)
            this._release(this._keyHolders, keyval, sender, state => this._notifyKey(keyval, state));
        if (client.watching)
            this._changeWatchers(-1);
        if (this._hotkeyOwner === sender)
            this._releaseHotkeys();
    }

    _moveTo(x, y, reply) {
        const [targetX, targetY] = this._clampToMonitors(x, y);
        this._pointer.notify_absolute_motion(nowMicroseconds(), targetX, targetY);
        const deadline = GLib.get_monotonic_time() + MOVE_SETTLE_MS * 1000;
        const answer = () => {
            const [readX, readY] = global.get_pointer();
            const settled = readX === targetX && readY === targetY;
            if (!settled && GLib.get_monotonic_time() < deadline)
                return false;
            reply(new GLib.Variant('(ii)', [readX, readY]));
            return true;
        };
        if (!answer()) {
            GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1,
                () => answer() ? GLib.SOURCE_REMOVE : GLib.SOURCE_CONTINUE);
        }
        return LATER;
    }

    // The point itself when a monitor shows it, else the nearest point of the nearest monitor
    // (a move past the screen's corner would otherwise trip the shell's hot corner).
    _clampToMonitors(x, y) {
        let best = null;
        for (let i = 0; i < global.display.get_n_monitors(); i++) {
            const area = global.display.get_monitor_geometry(i);
            const px = clamp(x, area.x, area.x + area.width - 1);
            const py = clamp(y, area.y, area.y + area.height - 1);
            const distance = (px - x) ** 2 + (py - y) ** 2;
            if (!best || distance < best.distance)
                best = {px, py, distance};
        }
        if (!best) {
            const [width, height] = global.display.get_size();
            return [clamp(x, 0, width - 1), clamp(y, 0, height - 1)];
        }
        return [best.px, best.py];
    }

    _setButton(sender, button, pressed) {
        if (!BUTTON_MASKS.has(button))
            throw new ArgumentError(`no button ${button}: buttons are 1 (left), 2 (middle) and 3 (right)`);
        this._hold(this._client(sender).buttons, this._buttonHolders, button, sender, pressed,
            state => this._notifyButton(button, state));
    }

    _setKey(sender, keyval, pressed) {
        if (keyval === 0 || keyval > 0x1ffffff)
            throw new ArgumentError(`no key has the keysym ${keyval}`);
        this._hold(this._client(sender).keys, this._keyHolders, keyval, sender, pressed,
            state => this._notifyKey(keyval, state));
    }

    // Buttons and keys are shared by every client: the device presses one when its first
    // holder presses it and releases it when its last holder lets go.
    _hold(held, holders, what, sender, pressed, notify) {
        if (pressed === held.has(what))
            return;
        if (pressed) {
            held.add(what);
            const set = holders.get(what) ?? new Set();
            holders.set(what, set);
            set.add(sender);
            if (set.size === 1)
                notify(true);
        } else {
            held.delete(what);
            this._release(holders, what, sender, notify);
        }
    }

    _release(holders, what, sender, notify) {
        const set = holders.get(what);
        if (!set?.delete(sender))
            return;
        if (set.size === 0) {
            holders.delete(what);
            notify(false);
        }
    }

    _notifyButton(button, pressed) {
        this._pointer.notify_button(nowMicroseconds(), button,
            pressed ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);
    }

    _notifyKey(keyval, pressed) {
        this._keyboard.notify_keyval(nowMicroseconds(), keyval,
            pressed ? Clutter.KeyState.PRESSED : Clutter.KeyState.RELEASED);
    }

    _scroll(dx, dy) {
        if (Math.abs(dx) > MAX_SCROLL_STEPS || Math.abs(dy) > MAX_SCROLL_STEPS)
            throw new ArgumentError(`at most ${MAX_SCROLL_STEPS} notches each way per call`);
        const steps = [
            [dx, Clutter.ScrollDirection.RIGHT, Clutter.ScrollDirection.LEFT],
            [dy, Clutter.ScrollDirection.DOWN, Clutter.ScrollDirection.UP],
        ];
        for (const [count, forward, back] of steps) {
            for (let i = 0; i < Math.abs(count); i++) {
                this._pointer.notify_discrete_scroll(nowMicroseconds(),
                    count > 0 ? forward : back, Clutter.ScrollSource.WHEEL);
            }
        }
    }

    _setWatching(sender, watching) {
        if (!watching && !this._clients.get(sender)?.watching)
            return;
        const client = this._client(sender);
        if (client.watching === watching)
            return;
        client.watching = watching;
        this._changeWatchers(watching ? 1 : -1);
    }

    _changeWatchers(change) {
        this._watchers += change;
        if (this._watchers > 0 && !this._pollId) {
            this._lastMotion = null;
            this._lastMask = global.get_pointer()[2];
            this._trackerSignal = this._tracker.connect('position-invalidated',
                () => this._reportMotion());
            this._pollId = GLib.timeout_add(GLib.PRIORITY_HIGH, BUTTON_POLL_MS, () => {
                this._reportButtons();
                return GLib.SOURCE_CONTINUE;
            });
        } else if (this._watchers === 0 && this._pollId) {
            this._tracker.disconnect(this._trackerSignal);
            GLib.source_remove(this._pollId);
            this._trackerSignal = this._pollId = 0;
        }
    }

    _reportMotion() {
        const [x, y] = global.get_pointer();
        if (this._lastMotion && this._lastMotion[0] === x && this._lastMotion[1] === y)
            return;
        this._lastMotion = [x, y];
        this._dbus.emit_signal('PointerMoved', new GLib.Variant('(ii)', [x, y]));
    }

    _reportButtons() {
        const [x, y, mask] = global.get_pointer();
        for (const [button, bit] of BUTTON_MASKS) {
            const pressed = (mask & bit) !== 0;
            if (pressed !== ((this._lastMask & bit) !== 0)) {
                this._dbus.emit_signal('ButtonChanged',
                    new GLib.Variant('(ubii)', [button, pressed, x, y]));
            }
        }
        this._lastMask = mask;
    }

    // The three hotkeys stay added to the window manager from enable() to disable(); grabbing
    // and releasing only set their accelerators in the extension's settings, which mutter
    // follows. Removing a keybinding frees its handler at once, while mutter's table of bound
    // keys points at it until an idle callback rebuilds the table: a key pressed in between
    // crashes the shell. So disable() first unbinds the keys and removes the hotkeys only
    // after that rebuild.
    _addHotkeys() {
        if (pendingHotkeyRemoval) {
            GLib.source_remove(pendingHotkeyRemoval);
            pendingHotkeyRemoval = 0;
            HOTKEY_NAMES.forEach(name => Main.wm.removeKeybinding(name));
        }
        for (const name of HOTKEY_NAMES) {
            this._settings.set_strv(name, []);
            const action = Main.wm.addKeybinding(name, this._settings,
                Meta.KeyBindingFlags.IGNORE_AUTOREPEAT, Shell.ActionMode.ALL,
                () => this._dbus?.emit_signal('HotkeyPressed', new GLib.Variant('(s)', [name])));
            if (action === Meta.KeyBindingAction.NONE)
                throw new Error(`the shell did not add the hotkey "${name}"`);
        }
    }

    _removeHotkeys() {
        for (const name of HOTKEY_NAMES)
            this._settings.set_strv(name, []);
        pendingHotkeyRemoval = GLib.idle_add(KEYBINDINGS_REBUILT_PRIORITY, () => {
            pendingHotkeyRemoval = 0;
            HOTKEY_NAMES.forEach(name => Main.wm.removeKeybinding(name));
            return GLib.SOURCE_REMOVE;
        });
    }

    _grabHotkeys(sender, bindings, reply) {
        const current = new Set(HOTKEY_NAMES.flatMap(name => this._settings.get_strv(name)));
        for (const [name, accelerator] of Object.entries(bindings)) {
            if (!HOTKEY_NAMES.includes(name))
                throw new ArgumentError(`no hotkey "${name}": hotkeys are ${HOTKEY_NAMES.join(', ')}`);
            if (!ACCELERATOR.test(accelerator))
                throw new ArgumentError(`"${accelerator}" is no accelerator (the hotkey "${name}")`);
            // Mutter parses an accelerator only when it grabs one: a trial grab tells a valid
            // one (one bound to a hotkey now is valid, though taken, by us).
            if (current.has(accelerator))
                continue;
            const action = global.display.grab_accelerator(accelerator, Meta.KeyBindingFlags.NONE);
            if (action === Meta.KeyBindingAction.NONE) {
                throw new ArgumentError(
                    `the accelerator "${accelerator}" of the hotkey "${name}" does not parse or is taken`);
            }
            global.display.ungrab_accelerator(action);
        }
        for (const name of HOTKEY_NAMES)
            this._settings.set_strv(name, name in bindings ? [bindings[name]] : []);
        this._client(sender);
        this._hotkeyOwner = sender;
        return this._afterKeybindingsRebuilt(reply);
    }

    _releaseHotkeys(reply = null) {
        for (const name of HOTKEY_NAMES)
            this._settings.set_strv(name, []);
        this._hotkeyOwner = null;
        return reply ? this._afterKeybindingsRebuilt(reply) : undefined;
    }

    // Answers once the keys act as the settings now say.
    _afterKeybindingsRebuilt(reply) {
        GLib.idle_add(KEYBINDINGS_REBUILT_PRIORITY, () => {
            reply(null);
            return GLib.SOURCE_REMOVE;
        });
        return LATER;
    }
};
