// Stand-in for resource:///org/gnome/shell/ui/main.js: the window manager's keybindings.
export const bindings = new Map();
let nextAction = 100;

export const wm = {
    addKeybinding(name, settings, flags, modes, handler) {
        bindings.set(name, {settings, handler});
        return nextAction++;
    },
    removeKeybinding(name) {
        bindings.delete(name);
    },
};
