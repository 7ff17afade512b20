// Stand-in for resource:///org/gnome/shell/extensions/extension.js: the base class of GNOME
// 45's extensions, with getSettings() reading the schema the extension ships, as the shell's.
import Gio from 'gi://Gio';

export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
    }

    get uuid() {
        return this.metadata.uuid;
    }

    get dir() {
        return this.metadata.dir;
    }

    get path() {
        return this.metadata.path;
    }

    getSettings() {
        const source = Gio.SettingsSchemaSource.new_from_directory(
            this.dir.get_child('schemas').get_path(), Gio.SettingsSchemaSource.get_default(), false);
        const schema = source.lookup(this.metadata['settings-schema'], true);
        if (!schema)
            throw new Error(`no schema ${this.metadata['settings-schema']} in the extension`);
        return new Gio.Settings({settings_schema: schema});
    }
}
