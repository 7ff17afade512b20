// Loads the GNOME 45+ format of the extension with gjs, which this machine's GNOME Shell (43)
// cannot run: a copy of extension.js whose imports of the shell's own modules (and of the
// mutter and shell typelibs, which gjs cannot load outside the shell) point at the stand-ins in
// stubs-45/. Then it checks that the module's default export is an extension class, enables
// it on the session bus (run it inside dbus-run-session), calls it there, and disables it.
//   dbus-run-session -- gjs -m load_extension_45.mjs EXT_DIR
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

const [extensionDir] = ARGV;
const here = GLib.path_get_dirname(GLib.filename_from_uri(import.meta.url)[0]);
const stubs = GLib.build_filenamev([here, 'stubs-45']);
const stubFor = {
    'gi://Clutter': 'clutter.js',
    'gi://Meta': 'meta.js',
    'gi://Shell': 'shell.js',
    'resource:///org/gnome/shell/ui/main.js': 'main.js',
    'resource:///org/gnome/shell/extensions/extension.js': 'extension.js',
};

// A failed check ends main(); the script exits with 1 after the main loop has ended (an exit
// from inside the loop's callbacks does not end gjs).
function check(condition, message) {
    if (!condition)
        throw new Error(message);
}

function readText(file) {
    const [, bytes] = file.load_contents(null);
    return new TextDecoder().decode(bytes);
}

// The extension with its shell imports pointed at the stand-ins, in a folder of its own.
function redirectedCopy(dir) {
    let source = readText(dir.get_child('extension.js'));
    source = source.replace(/from '([^']+)'/g, (whole, specifier) => {
        if (stubFor[specifier])
            return `from 'file://${stubs}/${stubFor[specifier]}'`;
        check(!specifier.startsWith('resource:///org/gnome/shell/'),
            `extension.js imports ${specifier}, which has no stand-in`);
        return whole;
    });
    const folder = GLib.dir_make_tmp('kestrova-extension-45-XXXXXX');
    const copy = GLib.build_filenamev([folder, 'extension.js']);
    GLib.file_set_contents(copy, source);
    return [folder, copy];
}

function callExtension(bus, method, params) {
    return new Promise((resolve, reject) => {
        bus.call('io.kestrova.Shell', '/io/kestrova/Shell', 'io.kestrova.Shell1', method, params,
            null, Gio.DBusCallFlags.NONE, 5000, null, (connection, result) => {
                try {
                    resolve(connection.call_finish(result).deepUnpack());
                } catch (e) {
                    reject(e);
                }
            });
    });
}

function nameOwned(bus, name) {
    const reply = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus', 'NameHasOwner', new GLib.Variant('(s)', [name]), null,
        Gio.DBusCallFlags.NONE, 5000, null);
    return reply.deepUnpack()[0];
}

// What the shell offers every extension as globals.
globalThis.global = {
    display: {
        get_size: () => [1280, 720],
        get_n_monitors: () => 1,
        get_monitor_geometry: () => ({x: 0, y: 0, width: 1280, height: 720}),
        grab_accelerator: () => 7,
        ungrab_accelerator: () => true,
    },
    get_pointer: () => [5, 6, 0],
};
globalThis.logError = (error, message) => printerr(`${message}: ${error}`);

async function main() {
    const dir = Gio.File.new_for_path(extensionDir);
    const metadata = JSON.parse(readText(dir.get_child('metadata.json')));
    check(metadata['shell-version'].includes('45'), 'metadata.json does not name GNOME 45');
    metadata.dir = dir;
    metadata.path = dir.get_path();

    const [folder, copy] = redirectedCopy(dir);
    let module;
    try {
        module = await import(`file://${copy}`);
    } finally {
        GLib.unlink(copy);
        GLib.rmdir(folder);
    }
    const {Extension} = await import(`file://${stubs}/extension.js`);
    const {created} = await import(`file://${stubs}/clutter.js`);
    const {bindings} = await import(`file://${stubs}/main.js`);
    check(module.default?.prototype instanceof Extension,
        'the default export is no subclass of Extension');

    const extension = new module.default(metadata);
    extension.enable();
    const bus = Gio.DBus.session;
    const pointer = created.find(device => device.type === 'pointer');
    check(pointer, 'enable() made no virtual pointer');

    const [version] = await callExtension(bus, 'Version', null);
    check(version === metadata['version-name'], `Version() says ${version}`);
    const moved = await callExtension(bus, 'MoveTo', new GLib.Variant('(ii)', [5, 6]));
    check(moved.join() === '5,6', `MoveTo(5, 6) answered ${moved}`);
    check(pointer.calls.some(call => call.join() === 'motion,5,6'), 'MoveTo did not move the pointer');
    await callExtension(bus, 'PressButton', new GLib.Variant('(u)', [1]));
    check(pointer.calls.some(call => call.join() === 'button,1,1'), 'PressButton did not press');
    await callExtension(bus, 'GrabHotkeys', new GLib.Variant('(a{ss})', [{record: 'F2'}]));
    const accelerators = name => bindings.get(name)?.settings.get_strv(name).join();
    check(accelerators('record') === 'F2',
        'GrabHotkeys did not bind F2 through the schema the extension ships');
    check(nameOwned(bus, 'io.kestrova.Shell'), 'io.kestrova.Shell is not owned after enable()');

    extension.disable();
    check(pointer.calls.some(call => call.join() === 'button,1,0'), 'disable() left the button held');
    check(accelerators('record') === '', 'disable() left F2 bound');
    // The hotkeys themselves go once the shell has rebuilt its keybindings, in an idle callback.
    await new Promise(resolve => GLib.idle_add(GLib.PRIORITY_LOW, () => resolve()));
    check(bindings.size === 0, 'disable() left the hotkeys added');
    // Releasing a name is asynchronous on the bus.
    const deadline = GLib.get_monotonic_time() + 5_000_000;
    while (nameOwned(bus, 'io.kestrova.Shell')) {
        check(GLib.get_monotonic_time() < deadline, 'io.kestrova.Shell is still owned after disable()');
        GLib.usleep(10_000);
    }
}

const loop = new GLib.MainLoop(null, false);
let failure = null;
main().catch(e => {
    failure = e;
}).finally(() => loop.quit());
loop.run();
if (failure) {
    printerr(`gnome_extension_45_loads: ${failure.message}\n${failure.stack ?? ''}`);
    System.exit(1);
}
print('the GNOME 45 format loads, enables, answers on the bus and disables');
