// Kestrova's GNOME Shell extension, format of GNOME Shell 43 and 44. Generated from
// gnome/extension/ in Kestrova's sources: edit those, not this file.
/* exported init, enable, disable */
'use strict';

const {Clutter, Gio, GLib, Meta, Shell} = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;

const INTERFACE_XML = `@INTERFACE_XML@`;

