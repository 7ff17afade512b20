// The page template rendered with its four values. The expected pages in
// fixtures/index_page were captured from the renderer this one replaced, so any change in
// output or escaping shows up here byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "control/index_page.h"

namespace kestrova {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string every_ascii_character() {
    std::string text;
    for (int c = 1; c < 128; ++c) text += static_cast<char>(c);
    return text;
}

struct PageCase {
    const char* expected_file;
    PageValues values;
};

TEST(IndexPage, RendersAsCapturedBeforeEscapingEveryValue) {
    const std::string all = every_ascii_character();
    const PageCase cases[] = {
        {"no_update.html", {"1.1.1", false, "1.1.1", ""}},
        {"update_with_download.html",
         {"1.1.1", true, "2.0.0", "https://example.invalid/get?a=1&b=2"}},
        {"update_without_download.html", {"1.1.1", true, "1.2", ""}},
        {"special_characters.html",
         {"1<b>&\"'/" + all, true, "<script>alert('x')</script>&\" — ünï" + all,
          "https://x.invalid/\"><script>`=&'" + all}},
    };
    const std::string page_template = read_file(KESTROVA_TEMPLATES_DIR "/index.html");
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.expected_file);
        const std::string expected = read_file(std::filesystem::path(KESTROVA_FIXTURES_DIR) /
                                               "index_page" / c.expected_file);
        EXPECT_EQ(render_index_page(page_template, c.values), expected);
    }
}

TEST(IndexPage, GnomeWaylandShowsTheHelperCardOrTheKeysItCannotRecord) {
    const std::string page_template = read_file(KESTROVA_TEMPLATES_DIR "/index.html");
    struct GnomeCase {
        const char* what;
        bool helper_missing;
        bool keys_unrecordable;
    };
    for (const GnomeCase c :
         {GnomeCase{"neither", false, false}, GnomeCase{"without the helper", true, false},
          GnomeCase{"through the helper", false, true}}) {
        SCOPED_TRACE(c.what);
        PageValues values{"1.1.1", false, "1.1.1", ""};
        values.gnome_helper_missing = c.helper_missing;
        values.keys_unrecordable = c.keys_unrecordable;
        const std::string page = render_index_page(page_template, values);
        EXPECT_EQ(page.find("id=\"gnome-helper-card\"") != std::string::npos, c.helper_missing);
        EXPECT_EQ(page.find("id=\"gnome-helper-install\"") != std::string::npos, c.helper_missing);
        EXPECT_EQ(page.find("data-preference=\"record_keys\" disabled data-unavailable=\"true\"") !=
                      std::string::npos,
                  c.keys_unrecordable);
        EXPECT_EQ(page.find("keys cannot be recorded here") != std::string::npos,
                  c.keys_unrecordable);
    }
}

TEST(IndexPage, EscapesMarkupInValues) {
    const PageValues values{"<1>", true, "a&b\"c'd/e", "https://x.invalid/\"><script>"};
    EXPECT_EQ(render_index_page("{{app_version}}|{{latest_version}}|{{download_url}}", values),
              "&lt;1&gt;|a&amp;b&quot;c&#39;d&#x2F;e|https:&#x2F;&#x2F;x.invalid&#x2F;&quot;&gt;&"
              "lt;script&gt;");
}

TEST(IndexPage, EmptyTextIsFalseInASection) {
    const std::string page_template =
        "[{{#download_url}}<a href=\"{{download_url}}\">{{/download_url}}]";
    EXPECT_EQ(render_index_page(page_template, {"1.1.1", true, "1.2", ""}), "[]");
    EXPECT_EQ(render_index_page(page_template, {"1.1.1", true, "1.2", "https://x.invalid"}),
              "[<a href=\"https:&#x2F;&#x2F;x.invalid\">]");
}

TEST(IndexPage, BrokenTemplateFailsInsteadOfServingPartOfIt) {
    const PageValues values{"1.1.1", true, "1.2", ""};
    EXPECT_THROW(render_index_page("<p>{{#update_available}}never closed</p>", values),
                 std::runtime_error);
}

}  // namespace
}  // namespace kestrova
