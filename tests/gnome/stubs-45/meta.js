// Stand-in for gi://Meta: the constants the extension reads and a cursor tracker.
export default {
    CursorTracker: {
        get_for_display: () => ({connect: () => 1, disconnect() {}}),
    },
    KeyBindingFlags: {NONE: 0, IGNORE_AUTOREPEAT: 16},
    KeyBindingAction: {NONE: 0},
};
