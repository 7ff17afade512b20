#pragma once

#include <string>
#include <vector>

namespace kestrova::cli {

// Exit codes of the command line.
enum ExitCode : int {
    done = 0,
    refused = 1,      // the program refused; its error is printed
    usage = 2,        // the command line itself is wrong
    not_running = 3,  // no running Kestrova for this user
    not_finished = 4, // --wait: the playback was stopped, gave way or a wait timed out
};

// Runs one subcommand (`arguments` after the program's name, never empty) against the
// program running for this user and returns the exit code. Results go to standard output,
// messages to standard error.
int run_command_line(const std::vector<std::string>& arguments);

}  // namespace kestrova::cli
