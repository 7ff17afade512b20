#pragma once

#include <string>

namespace kestrova {

// The values the page template receives: the version and update values, and whether the
// desktop is a Wayland session (the page then says what works there).
struct PageValues {
    std::string app_version;
    bool update_available = false;
    std::string latest_version;
    std::string download_url;
    bool wayland_session = false;
    // GNOME's Wayland session without the GNOME Shell helper answering: the page offers it.
    bool gnome_helper_missing = false;
    // Input through the GNOME Shell helper, which cannot see keys typed into other programs.
    bool keys_unrecordable = false;
};

// The version and update values as they stand now. A download address that is not an
// http(s) address is passed on as empty, so the page never links to a script address.
PageValues current_page_values();

// Renders the mustache template; every {{value}} is HTML-escaped. `update_available` is for
// sections only ({{#update_available}}, {{^update_available}}), and an empty text counts as
// false in a section.
std::string render_index_page(const std::string& template_text, const PageValues& values);

}  // namespace kestrova
