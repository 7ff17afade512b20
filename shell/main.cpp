#include "cli/command_line.h"
#include "platform/command_line.h"
#include "platform/process_setup.h"
#include "startup.h"

// Without arguments the program starts; with a command it talks to the running one.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments = kestrova::platform::command_line_arguments(argc, argv);
    if (arguments.empty()) return kestrova::run_app();
    kestrova::platform::prepare_process();
    return kestrova::cli::run_command_line(arguments);
}
