// Writes the tray picture as a PNG file, for the desktop entry of the installed program.
#include <exception>
#include <iostream>

#include "platform/raster_image.h"
#include "tray_icon_image.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT.png\n";
        return 2;
    }
    try {
        kestrova::platform::save_png(kestrova::create_tray_icon(), argv[1]);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
