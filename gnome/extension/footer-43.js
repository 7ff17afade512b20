
let service = null;

function init() {
}

function enable() {
    const extension = ExtensionUtils.getCurrentExtension();
    service = new KestrovaService({
        settings: ExtensionUtils.getSettings(),
        version: extension.metadata['version-name'],
    });
    service.enable();
}

function disable() {
    service.disable();
    service = null;
}
