#!/usr/bin/python3
"""The program on GNOME's Wayland session, inside one headless GNOME Shell for the group.

Run inside scripts/gnome-session with the extension enabled:
    scripts/gnome-session EXT_DIR -- /usr/bin/python3 program_test.py KESTROVA POINTER_CLIENT
The program runs as it would at a GNOME Wayland desktop; what it replays is checked in a
Wayland client's window, what it records and how its hotkeys act through its page's API, with
mutter's RemoteDesktop input standing in for a person's hand. The last test disables the
extension and starts the program again without it.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extension_test import (  # noqa: E402
    BTN_LEFT, BTN_RIGHT, KEY_A, KEY_F2, KEY_F3, UUID, WAIT_S, Hand, LineReader,
    Shell, prime_virtual_devices, wait_until)

KESTROVA = None
POINTER_CLIENT = None


def free_port():
    with socket.socket() as listener:
        listener.bind(('127.0.0.1', 0))
        return listener.getsockname()[1]


class Program:
    """The program as a process, with a data folder and a port of its own."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix='kestrova-home-')
        self.port = free_port()
        environment = dict(os.environ, HOME=self.home, KESTROVA_PORT=str(self.port),
                           KESTROVA_UPDATE_URL='', KESTROVA_BROWSER='/bin/true',
                           XDG_SESSION_TYPE='wayland', XDG_CURRENT_DESKTOP='GNOME')
        self.process = subprocess.Popen([KESTROVA], env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        self.output = LineReader(self.process)
        wait_until(self.serving, 'the program serves its page')

    def serving(self):
        try:
            self.get('/api/status')
            return True
        except OSError:
            return False

    def request(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f'http://127.0.0.1:{self.port}{path}', data=data,
                                         headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=WAIT_S) as answer:
            return json.load(answer)

    def get(self, path):
        return self.request(path)

    def post(self, path, body):
        return self.request(path, body)

    def status(self):
        return self.get('/api/status')

    def wait_for_status(self, field, value):
        wait_until(lambda: self.status()[field] == value, f'status {field} {value!r}')

    def end(self):
        """Ends the program as a logout does (SIGTERM); returns its exit status."""
        self.process.terminate()
        try:
            status = self.process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        return status


def event(kind, x, y, timestamp, **fields):
    return dict({'type': kind, 'x': x, 'y': y}, **fields, timestamp=timestamp)


class ProgramOnGnomeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        cls.bus = bus
        cls.shell = Shell(bus)
        cls.hand = Hand(bus)
        prime_virtual_devices(cls.shell, cls.hand)
        cls.window = subprocess.Popen([POINTER_CLIENT], stdout=subprocess.PIPE, text=True)
        cls.client = LineReader(cls.window)
        cls.client.expect_each(r'mapped (\d+) (\d+)', r'keyboard enter')
        cls.program = Program()
        wait_until(lambda: cls.program.status()['input'] == 'gnome',
                   'the program uses the extension')

    @classmethod
    def tearDownClass(cls):
        cls.program.end()
        cls.window.kill()
        cls.window.wait()

    def tearDown(self):
        self.program.post('/api/stop', {})
        self.program.wait_for_status('playing', False)
        if self.program.status()['recording']:
            self.program.post('/api/record', {'action': 'stop'})

    def wait_for_playback_end(self):
        """Until the newest playback has ended (a stop clears "playing" before that)."""
        wait_until(lambda: (lambda s: s['last_playback_serial'] == s['playback_serial'])(
            self.program.status()), 'the playback ended')

    def replace_events(self, events):
        version = self.program.get('/api/events')['version']
        answer = self.program.post('/api/events', {'version': version, 'events': events})
        self.assertTrue(answer['success'], answer)

    def test_a_replayed_macro_lands_on_the_exact_pixels_and_clicks_scrolls_and_types(self):
        self.replace_events([
            event('move', 400, 300, 0.0),
            event('click_press', 400, 300, 0.1, button='Button.left'),
            event('click_release', 400, 300, 0.15, button='Button.left'),
            event('move', 901, 517, 0.3),
            event('click_press', 901, 517, 0.4, button='Button.right'),
            event('click_release', 901, 517, 0.45, button='Button.right'),
            event('scroll', 901, 517, 0.5, dx=0, dy=1),
            event('key_press', 901, 517, 0.55, key='a'),
            event('key_release', 901, 517, 0.6, key='a'),
        ])
        self.assertTrue(self.program.post('/api/play', {'times': 1})['started'])
        self.client.expect(r'(motion|enter) 400 300')
        self.client.expect(rf'button {BTN_LEFT} pressed')
        self.client.expect(rf'button {BTN_LEFT} released')
        self.client.expect(r'motion 901 517')
        self.client.expect(rf'button {BTN_RIGHT} pressed')
        self.client.expect(rf'button {BTN_RIGHT} released')
        self.client.expect(r'axis_discrete vertical -1')  # a notch away from the user: up
        self.client.expect(rf'key {KEY_A} pressed')
        self.client.expect(rf'key {KEY_A} released')
        self.wait_for_playback_end()
        self.assertEqual(self.program.status()['last_playback'], 'finished')

    def test_a_recording_holds_a_hands_moves_and_clicks(self):
        self.shell.move_to(600, 400)
        self.client.expect(r'(motion|enter) 600 400')
        self.program.post('/api/record', {'action': 'start'})
        self.program.wait_for_status('recording', True)
        for _ in range(3):
            self.hand.move_by(20, 10)
            time.sleep(0.06)  # moves are recorded at most one each 50 ms
        self.hand.button(BTN_LEFT, True)
        self.client.expect(rf'button {BTN_LEFT} pressed')
        time.sleep(0.05)  # the mask is read every 10 ms
        self.hand.button(BTN_LEFT, False)
        self.client.expect(rf'button {BTN_LEFT} released')
        wait_until(lambda: self.program.status()['clicks'] == 1, 'the click recorded')
        self.program.post('/api/record', {'action': 'stop'})
        events = self.program.get('/api/events')['events']
        kinds = [e['type'] for e in events]
        self.assertIn('move', kinds)
        press = next(e for e in events if e['type'] == 'click_press')
        release = next(e for e in events if e['type'] == 'click_release')
        self.assertEqual((press['button'], release['button']), ('Button.left', 'Button.left'))
        self.assertEqual((press['x'], press['y']), (660, 430))
        moves = [(e['x'], e['y']) for e in events if e['type'] == 'move']
        self.assertEqual(moves[-1], (660, 430))

    def test_hotkeys_start_and_stop_a_recording_and_a_playback(self):
        self.hand.tap(KEY_F2)
        self.program.wait_for_status('recording', True)
        self.hand.tap(KEY_F2)
        self.program.wait_for_status('recording', False)
        self.replace_events([event('move', 300, 200, 0.0), event('move', 310, 210, 30.0)])
        self.hand.tap(KEY_F3)
        self.program.wait_for_status('playing', True)
        self.hand.tap(KEY_F3)
        self.program.wait_for_status('playing', False)
        self.wait_for_playback_end()
        self.assertEqual(self.program.status()['last_playback'], 'stopped')

    def test_stop_releases_every_button(self):
        self.replace_events([
            event('move', 500, 350, 0.0),
            event('click_press', 500, 350, 0.1, button='Button.left'),
            event('click_press', 500, 350, 0.2, button='Button.right'),
            event('click_release', 500, 350, 60.0, button='Button.right'),
            event('click_release', 500, 350, 60.1, button='Button.left'),
        ])
        self.program.post('/api/play', {'times': 1})
        self.client.expect_each(rf'button {BTN_LEFT} pressed', rf'button {BTN_RIGHT} pressed')
        self.program.post('/api/stop', {})
        self.client.expect_each(rf'button {BTN_LEFT} released', rf'button {BTN_RIGHT} released')
        self.program.wait_for_status('playing', False)
        self.assertEqual(self.shell.pointer()[2] & 0x1f00, 0)

    def test_a_hands_move_ends_a_playback_that_gives_way(self):
        self.program.post('/api/preferences', {'give_way': True})
        try:
            self.replace_events([event('move', 200, 200, 0.0), event('move', 800, 500, 1.0),
                                 event('move', 210, 210, 30.0)])
            self.program.post('/api/play', {'times': 1})
            self.client.expect(r'motion 800 500')  # its own moves gave no way
            self.assertTrue(self.program.status()['playing'])
            self.hand.move_by(15, 0)
            self.wait_for_playback_end()
            self.assertEqual(self.program.status()['last_playback'], 'gave_way')
        finally:
            self.program.post('/api/preferences', {'give_way': False})

    def test_zz_without_the_extension_the_status_says_none(self):
        # Last: the extension stays disabled for the rest of the session.
        self.assertEqual(self.program.end(), 0, 'the program ends cleanly')
        reply = self.bus.call_sync('org.gnome.Shell', '/org/gnome/Shell',
                                   'org.gnome.Shell.Extensions', 'DisableExtension',
                                   GLib.Variant('(s)', (UUID,)), None, Gio.DBusCallFlags.NONE,
                                   WAIT_S * 1000, None)
        self.assertTrue(reply.unpack()[0])
        type(self).program = Program()
        wait_until(lambda: self.program.status()['input'] == 'none', 'the status says none')
        page = urllib.request.urlopen(f'http://127.0.0.1:{self.program.port}/', timeout=WAIT_S)
        self.assertTrue('id="gnome-helper-card"' in page.read().decode(),
                        'the page shows the helper card')
        # The card's Install: the helper for this shell's format, enabled again.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            self.program.post('/api/gnome-helper', {'action': 'remove'})
        self.assertEqual(refused.exception.code, 400)
        answer = self.program.post('/api/gnome-helper', {'action': 'install'})
        self.assertTrue(answer['success'], answer)
        self.assertIn('log out and back in once', answer['message'])
        with open(os.path.join(answer['folder'], 'metadata.json')) as metadata:
            self.assertEqual(json.load(metadata)['shell-version'], ['43', '44'])


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit('usage: program_test.py KESTROVA POINTER_CLIENT [unittest arguments]')
    KESTROVA = sys.argv.pop(1)
    POINTER_CLIENT = sys.argv.pop(1)
    unittest.main()
