#!/usr/bin/python3
"""The GNOME Shell extension through its D-Bus interface, inside a headless GNOME Shell.

Run inside scripts/gnome-session with the extension enabled, given the Wayland test client:
    scripts/gnome-session EXT_DIR -- /usr/bin/python3 extension_test.py POINTER_CLIENT
What the extension does is checked where it lands: in the client's window (the client prints
each event it receives) and in what the shell reads back. A "hand" stands for a person at the
desk: mutter's RemoteDesktop input, which the shell treats as a real device.
"""
import re
import subprocess
import sys
import threading
import time
import queue
import unittest

from gi.repository import Gio, GLib

NAME, PATH, INTERFACE = 'io.kestrova.Shell', '/io/kestrova/Shell', 'io.kestrova.Shell1'
INVALID_ARGUMENT = 'io.kestrova.Shell1.Error.InvalidArgument'
UUID = 'kestrova@kestrova.io'
WAIT_S = 10  # the longest any awaited event may take before the test fails

BTN_LEFT, BTN_RIGHT, BTN_MIDDLE = 0x110, 0x111, 0x112
KEY_A, KEY_F2, KEY_F3, KEY_F4 = 30, 60, 61, 62
KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_ENTER = 29, 42, 28
# Clutter's button numbers, the evdev codes a client sees, and the pointer mask's bits.
BUTTONS = [(1, BTN_LEFT, 256), (2, BTN_MIDDLE, 1024), (3, BTN_RIGHT, 512)]
# Keysyms and the evdev codes of their keys: a, F2, Return.
KEYS = [(0x61, KEY_A), (0xffbf, KEY_F2), (0xff0d, KEY_ENTER)]
KEYVALS = [keyval for keyval, _ in KEYS]

POINTER_CLIENT = None


class Shell:
    """The extension's interface, called from the test's thread."""

    def __init__(self, bus):
        self.bus = bus

    def call(self, method, signature=None, *args):
        params = GLib.Variant(signature, args) if signature else None
        reply = self.bus.call_sync(NAME, PATH, INTERFACE, method, params, None,
                                   Gio.DBusCallFlags.NONE, WAIT_S * 1000, None)
        return tuple(reply.unpack()) if reply else ()

    def move_to(self, x, y):
        return self.call('MoveTo', '(ii)', x, y)

    def pointer(self):
        return self.call('GetPointer')


class Signals:
    """The extension's signals, queued by a main loop on a thread of its own."""

    def __init__(self, bus):
        self.events = queue.Queue()
        bus.signal_subscribe(NAME, INTERFACE, None, PATH, None, Gio.DBusSignalFlags.NONE,
                             self._received)

    def _received(self, connection, sender, path, interface, member, params):
        self.events.put((member,) + tuple(params.unpack()))

    def next(self, member):
        """The next signal called member, skipping others."""
        while True:
            event = self.events.get(timeout=WAIT_S)
            if event[0] == member:
                return event[1:]

    def drain(self, shell):
        """Every signal the extension sent before this call, taken out of the queue. Its
        answer to a call comes after the signals it sent before; an idle callback of lower
        priority runs only after every signal callback already pending."""
        shell.call('Version')
        marker = object()
        GLib.idle_add(lambda: self.events.put(marker), priority=GLib.PRIORITY_DEFAULT_IDLE)
        drained = []
        while (event := self.events.get(timeout=WAIT_S)) is not marker:
            drained.append(event)
        return drained


class Hand:
    """Input from mutter's RemoteDesktop: relative motion, buttons and keys by evdev code."""

    def __init__(self, bus):
        self.bus = bus
        reply = bus.call_sync('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop',
                              'org.gnome.Mutter.RemoteDesktop', 'CreateSession', None, None,
                              Gio.DBusCallFlags.NONE, WAIT_S * 1000, None)
        self.session = reply.unpack()[0]
        self._call('Start')

    def _call(self, method, signature=None, *args):
        params = GLib.Variant(signature, args) if signature else None
        self.bus.call_sync('org.gnome.Mutter.RemoteDesktop', self.session,
                           'org.gnome.Mutter.RemoteDesktop.Session', method, params, None,
                           Gio.DBusCallFlags.NONE, WAIT_S * 1000, None)

    def move_by(self, dx, dy):
        self._call('NotifyPointerMotionRelative', '(dd)', float(dx), float(dy))

    def button(self, code, pressed):
        self._call('NotifyPointerButton', '(ib)', code, pressed)

    def key(self, code, pressed):
        self._call('NotifyKeyboardKeycode', '(ub)', code, pressed)

    def tap(self, *codes):
        for code in codes:
            self.key(code, True)
        for code in reversed(codes):
            self.key(code, False)


class LineReader:
    """The lines a child process prints, read on a thread of their own."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())
        self.lines.put(None)

    def expect(self, pattern):
        """Skips lines up to the first that matches pattern, and returns its match."""
        while True:
            line = self.lines.get(timeout=WAIT_S)
            if line is None:
                raise AssertionError(f'the process ended before printing "{pattern}"')
            match = re.fullmatch(pattern, line)
            if match:
                return match

    def expect_each(self, *patterns):
        """Skips lines until each pattern has matched one, in any order; returns the matches."""
        matches = {}
        while len(matches) < len(patterns):
            line = self.lines.get(timeout=WAIT_S)
            if line is None:
                raise AssertionError(f'the process ended before printing all of {patterns}')
            for pattern in patterns:
                if pattern not in matches and (match := re.fullmatch(pattern, line)):
                    matches[pattern] = match
        return [matches[pattern] for pattern in patterns]


def prime_virtual_devices(shell, hand):
    """Virtual devices join the seat at their first use; a window opened before would get no
    pointer or keyboard from them: the hand's and the extension's are used once first."""
    hand.move_by(1, 0)
    hand.tap(KEY_LEFTSHIFT)
    shell.move_to(10, 10)
    shell.call('PressKey', '(u)', 0xffe1)
    shell.call('ReleaseKey', '(u)', 0xffe1)


class ExtensionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        cls.loop = GLib.MainLoop()
        threading.Thread(target=cls.loop.run, daemon=True).start()
        cls.shell = Shell(bus)
        cls.signals = Signals(bus)
        cls.hand = Hand(bus)
        prime_virtual_devices(cls.shell, cls.hand)

        cls.process = subprocess.Popen([POINTER_CLIENT], stdout=subprocess.PIPE, text=True)
        cls.client = LineReader(cls.process)
        # The window is shown fullscreen and has the keyboard's focus.
        mapped, _ = cls.client.expect_each(r'mapped (\d+) (\d+)', r'keyboard enter')
        size = tuple(map(int, mapped.groups()))
        assert size == cls.shell.call('GetScreenSize'), f'the window is not fullscreen: {size}'

    @classmethod
    def tearDownClass(cls):
        cls.process.kill()
        cls.process.wait()
        cls.loop.quit()

    def tearDown(self):
        # What a failed check left held or bound would spoil the next test.
        for button, _, _ in BUTTONS:
            self.shell.call('ReleaseButton', '(u)', button)
        for keyval in KEYVALS:
            self.shell.call('ReleaseKey', '(u)', keyval)
        self.shell.call('ReleaseHotkeys')
        self.shell.call('StopWatching')

    def move(self, x, y):
        """Moves the pointer with the extension and waits until the window has seen it."""
        if self.shell.pointer()[:2] == (x, y):  # a move that moves nothing shows nowhere
            self.move(x - 1 if x > 0 else x + 1, y)
        self.assertEqual(self.shell.move_to(x, y), (x, y))
        self.client.expect(rf'(motion|enter) {x} {y}')

    def assert_refused(self, method, signature, *args):
        with self.assertRaises(GLib.Error) as raised:
            self.shell.call(method, signature, *args)
        self.assertEqual(Gio.DBusError.get_remote_error(raised.exception), INVALID_ARGUMENT)

    def test_moves_land_on_the_exact_pixel(self):
        for x, y in [(640, 360), (1, 1), (0, 0), (2, 3), (1279, 719), (1000, 50)]:
            with self.subTest(x=x, y=y):
                self.move(x, y)
                self.assertEqual(self.shell.pointer()[:2], (x, y))

    def test_moves_past_the_edges_are_clamped(self):
        for target, clamped in [((-40, -40), (0, 0)), ((5000, 300), (1279, 300)),
                                ((200, 9999), (200, 719)), ((-1, 719), (0, 719))]:
            with self.subTest(target=target):
                self.move(640, 360)
                self.assertEqual(self.shell.move_to(*target), clamped)
                self.client.expect(r'motion {} {}'.format(*clamped))

    def test_buttons_reach_the_window_and_the_mask(self):
        self.move(300, 200)
        for button, code, bit in BUTTONS:
            with self.subTest(button=button):
                self.shell.call('PressButton', '(u)', button)
                self.client.expect(rf'button {code} pressed')
                self.assertEqual(self.shell.pointer()[2] & 0x1f00, bit)
                self.shell.call('ReleaseButton', '(u)', button)
                self.client.expect(rf'button {code} released')
                self.assertEqual(self.shell.pointer()[2] & 0x1f00, 0)

    def test_scroll_reaches_the_window(self):
        self.move(300, 220)
        for (dx, dy), axis, step in [((0, 1), 'vertical', 1), ((0, -2), 'vertical', -1),
                                     ((3, 0), 'horizontal', 1), ((-1, 0), 'horizontal', -1)]:
            with self.subTest(dx=dx, dy=dy):
                self.shell.call('Scroll', '(ii)', dx, dy)
                for _ in range(abs(dx or dy)):
                    self.client.expect(rf'axis_discrete {axis} {step}')

    def test_keys_reach_the_focused_window(self):
        for keyval, code in KEYS:
            with self.subTest(keyval=hex(keyval)):
                self.shell.call('PressKey', '(u)', keyval)
                self.client.expect(rf'key {code} pressed')
                self.shell.call('ReleaseKey', '(u)', keyval)
                self.client.expect(rf'key {code} released')

    def test_bad_arguments_are_refused(self):
        cases = [('PressButton', '(u)', 0), ('PressButton', '(u)', 4),
                 ('ReleaseButton', '(u)', 8), ('PressKey', '(u)', 0),
                 ('Scroll', '(ii)', 0, 101), ('Scroll', '(ii)', -101, 0),
                 ('GrabHotkeys', '(a{ss})', {'stop': 'F2'}),
                 ('GrabHotkeys', '(a{ss})', {'record': ''}),
                 ('GrabHotkeys', '(a{ss})', {'record': '<Bogus>F2'}),
                 ('GrabHotkeys', '(a{ss})', {'record': 'NoSuchKey'})]
        for method, signature, *args in cases:
            with self.subTest(method=method, args=args):
                self.assert_refused(method, signature, *args)

    def test_watching_reports_a_hands_motion_and_buttons(self):
        self.move(400, 300)
        self.shell.call('StartWatching')
        self.hand.move_by(10, 5)
        self.client.expect(r'motion [\d.]+ [\d.]+')
        x, y, _ = self.shell.pointer()
        self.assertNotEqual((x, y), (400, 300))
        while self.signals.next('PointerMoved') != (x, y):
            pass
        for code, button in [(BTN_LEFT, 1), (BTN_RIGHT, 3), (BTN_MIDDLE, 2)]:
            with self.subTest(button=button):
                self.hand.button(code, True)
                self.assertEqual(self.signals.next('ButtonChanged'), (button, True, x, y))
                self.hand.button(code, False)
                self.assertEqual(self.signals.next('ButtonChanged'), (button, False, x, y))

    def test_stopped_watching_reports_nothing(self):
        self.move(400, 300)
        self.shell.call('StartWatching')
        self.shell.call('StopWatching')
        self.signals.drain(self.shell)
        self.hand.move_by(7, 0)
        self.client.expect(r'motion [\d.]+ [\d.]+')
        self.shell.call('StartWatching')
        self.hand.move_by(0, 9)
        self.client.expect(r'motion [\d.]+ [\d.]+')
        self.assertEqual(self.signals.next('PointerMoved'), self.shell.pointer()[:2])

    def test_hotkeys_fire_and_are_released(self):
        bindings = {'record': 'F2', 'playback': '<Control>F3', 'mark': '<Shift>F4'}
        presses = [('record', [KEY_F2]), ('playback', [KEY_LEFTCTRL, KEY_F3]),
                   ('mark', [KEY_LEFTSHIFT, KEY_F4])]
        self.move(500, 300)
        self.shell.call('GrabHotkeys', '(a{ss})', bindings)
        for name, keys in presses:
            with self.subTest(name=name):
                self.hand.tap(*keys)
                self.assertEqual(self.signals.next('HotkeyPressed'), (name,))
        # Released, the key reaches the window instead, and no hotkey fires.
        self.shell.call('ReleaseHotkeys')
        self.hand.tap(KEY_F2)
        self.client.expect(rf'key {KEY_F2} released')
        self.assertNotIn('HotkeyPressed', [event[0] for event in self.signals.drain(self.shell)])

    def test_a_vanished_client_leaves_nothing_held(self):
        self.move(320, 240)
        with subprocess.Popen([sys.executable, '-c', HOLDER], stdout=subprocess.PIPE,
                              stdin=subprocess.PIPE, text=True) as holder:
            LineReader(holder).expect('holding')
            self.client.expect(rf'button {BTN_LEFT} pressed')
            self.client.expect(rf'key {KEY_A} pressed')
            self.assertEqual(self.shell.pointer()[2] & 0x1f00, 256)
            holder.kill()
        self.client.expect(rf'button {BTN_LEFT} released')
        self.client.expect(rf'key {KEY_A} released')
        self.assertEqual(self.shell.pointer()[2] & 0x1f00, 0)
        # Its hotkey goes too, once the shell has rebuilt its keybindings: F2 reaches the
        # window. A tap that comes before the rebuild still fires the hotkey; tap again then.
        for _ in range(20):
            self.hand.tap(KEY_F2)
            if self.first_of(rf'key {KEY_F2} pressed', 'HotkeyPressed') == 'window':
                break
        else:
            self.fail('F2 stays bound to the hotkey of a client that has gone')

    def test_disabling_gives_everything_back(self):
        self.move(330, 250)
        self.shell.call('PressButton', '(u)', 1)
        self.client.expect(rf'button {BTN_LEFT} pressed')
        self.shell.call('PressKey', '(u)', 0x61)
        self.client.expect(rf'key {KEY_A} pressed')
        self.shell.call('StartWatching')
        self.shell.call('GrabHotkeys', '(a{ss})', {'record': 'F2'})
        try:
            self.assertTrue(self.extensions('DisableExtension'))
            self.client.expect(rf'button {BTN_LEFT} released')
            self.client.expect(rf'key {KEY_A} released')
            wait_until(lambda: not self.name_owned(), f'{NAME} released')
        finally:
            self.assertTrue(self.extensions('EnableExtension'))
            wait_until(self.name_owned, f'{NAME} owned again')
        # Enabled again, it works as before.
        self.move(340, 260)
        self.shell.call('PressButton', '(u)', 3)
        self.client.expect(rf'button {BTN_RIGHT} pressed')

    def extensions(self, method):
        reply = self.shell.bus.call_sync(
            'org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell.Extensions', method,
            GLib.Variant('(s)', (UUID,)), None, Gio.DBusCallFlags.NONE, WAIT_S * 1000, None)
        return reply.unpack()[0]

    def name_owned(self):
        reply = self.shell.bus.call_sync(
            'org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'NameHasOwner', GLib.Variant('(s)', (NAME,)), None, Gio.DBusCallFlags.NONE,
            WAIT_S * 1000, None)
        return reply.unpack()[0]

    def first_of(self, line_pattern, signal):
        """Which comes first: a line of the window's that matches, or the signal."""
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            try:
                line = self.client.lines.get(timeout=0.01)
                if line is not None and re.fullmatch(line_pattern, line):
                    return 'window'
            except queue.Empty:
                pass
            try:
                if self.signals.events.get_nowait()[0] == signal:
                    return 'signal'
            except queue.Empty:
                pass
        self.fail(f'neither "{line_pattern}" nor {signal} within {WAIT_S} s')


def wait_until(condition, what):
    """Polls condition until it holds; fails after WAIT_S."""
    deadline = time.monotonic() + WAIT_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f'{what}: not within {WAIT_S} s')
        time.sleep(0.01)


# A client that holds a button and a key and the hotkeys, then waits to be killed.
HOLDER = f'''
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(method, signature=None, *args):
    bus.call_sync('{NAME}', '{PATH}', '{INTERFACE}', method,
                  GLib.Variant(signature, args) if signature else None, None,
                  Gio.DBusCallFlags.NONE, -1, None)
call('GrabHotkeys', '(a{{ss}})', {{'record': 'F2'}})
call('StartWatching')
call('PressButton', '(u)', 1)
call('PressKey', '(u)', 0x61)
print('holding', flush=True)
input()
'''

if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: extension_test.py POINTER_CLIENT [unittest arguments]')
    POINTER_CLIENT = sys.argv.pop(1)
    unittest.main()
