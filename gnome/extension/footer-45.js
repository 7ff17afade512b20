
export default class KestrovaExtension extends Extension {
    enable() {
        this._service = new KestrovaService({
            settings: this.getSettings(),
            version: this.metadata['version-name'],
        });
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
