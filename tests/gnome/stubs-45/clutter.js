// Stand-in for gi://Clutter: the constants the extension reads and a seat whose virtual
// devices record what they are told.
export const created = [];

class RecordingDevice {
    constructor(type) {
        this.type = type;
        this.calls = [];
    }

    notify_absolute_motion(time, x, y) {
        this.calls.push(['motion', x, y]);
    }

    notify_button(time, button, state) {
        this.calls.push(['button', button, state]);
    }

    notify_discrete_scroll(time, direction, source) {
        this.calls.push(['scroll', direction, source]);
    }

    notify_keyval(time, keyval, state) {
        this.calls.push(['key', keyval, state]);
    }
}

const seat = {
    create_virtual_device(type) {
        const device = new RecordingDevice(type);
        created.push(device);
        return device;
    },
};

export default {
    get_default_backend: () => ({get_default_seat: () => seat}),
    InputDeviceType: {POINTER_DEVICE: 'pointer', KEYBOARD_DEVICE: 'keyboard'},
    ModifierType: {BUTTON1_MASK: 256, BUTTON2_MASK: 512, BUTTON3_MASK: 1024},
    ButtonState: {RELEASED: 0, PRESSED: 1},
    KeyState: {RELEASED: 0, PRESSED: 1},
    ScrollDirection: {UP: 0, DOWN: 1, LEFT: 2, RIGHT: 3},
    ScrollSource: {WHEEL: 1},
};
