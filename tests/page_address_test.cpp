#include "shell/page_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrova {
namespace {

struct PortValueCase {
    std::optional<std::string> value;
    int port;
    bool complaint;
};

TEST(PageAddressTest, PortComesFromTheVariableOnlyWhenItIsAWholePortNumber) {
    const PortValueCase cases[] = {
        {std::nullopt, 5050, false}, {"5051", 5051, false},  {"1", 1, false},
        {"65535", 65535, false},     {"0", 5050, true},      {"70000", 5050, true},
        {"65536", 5050, true},       {"abc", 5050, true},    {" 5052", 5050, true},
        {"5052 ", 5050, true},       {"+5053", 5050, true},  {"-1", 5050, true},
        {"", 5050, true},            {"50.5", 5050, true},   {"99999999999999999999", 5050, true},
    };
    for (const PortValueCase& port_case : cases) {
        SCOPED_TRACE(port_case.value.value_or("(unset)"));
        const PagePortChoice choice =
            page_port_from(port_case.value ? port_case.value->c_str() : nullptr);
        EXPECT_EQ(choice.port, port_case.port);
        EXPECT_EQ(!choice.complaint.empty(), port_case.complaint) << choice.complaint;
    }
}

TEST(PageAddressTest, ComplaintIsOneLineNamingTheValueAndTheDefault) {
    const PagePortChoice choice = page_port_from("ab\ncd");
    EXPECT_EQ(choice.complaint,
              "KESTROVA_PORT \"ab?cd\" is not a port number from 1 to 65535; using 5050.");
}

TEST(PageAddressTest, PageUrlCarriesThePort) {
    set_page_port(5061);
    EXPECT_EQ(page_url(), "http://localhost:5061");
    set_page_port(DEFAULT_PAGE_PORT);
    EXPECT_EQ(page_url(), "http://localhost:5050");
}

}  // namespace
}  // namespace kestrova
