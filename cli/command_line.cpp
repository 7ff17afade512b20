#include "command_line.h"

#include <chrono>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/app_state.h"
#include "library/whole_number.h"
#include "loopback_client.h"
#include "platform/gnome_helper.h"
#include "platform/system_paths.h"
#include "schedule_arguments.h"
#include "shell/data_paths.h"
#include "shell/instance_file.h"
#include "shell/page_address.h"
#include "shell/resources.h"
#include "status_text.h"
#include "usage_text.h"

namespace kestrova::cli {
namespace {

using Json = nlohmann::ordered_json;
using Arguments = std::vector<std::string>;

constexpr const char* NOT_RUNNING_LINE =
    "Kestrova is not running for this user. Start it first (run kestrova without a command, "
    "or Kestrova from the applications menu), then try again.";
constexpr auto WAIT_POLL = std::chrono::milliseconds(100);

// A step that ends the command with an exit code.
struct Stop {
    int code;
};

int usage_error(const std::string& problem) {
    std::cerr << "kestrova: " << problem << "\nTry 'kestrova --help'.\n";
    return usage;
}

// The port of the running program: KESTROVA_PORT, else the file it wrote at start.
int program_port() {
    if (const auto value = platform::environment_value("KESTROVA_PORT")) {
        const PagePortChoice choice = page_port_from(value->c_str());
        if (!choice.complaint.empty()) {
            std::cerr << "KESTROVA_PORT \"" << *value
                      << "\" is not a port number from 1 to 65535.\n";
            throw Stop{usage};
        }
        return choice.port;
    }
    const std::optional<RunningInstance> running = read_instance_file(user_data_dir());
    if (!running) {
        std::cerr << NOT_RUNNING_LINE << '\n';
        throw Stop{not_running};
    }
    return running->port;
}

class Program {
  public:
    // The program is looked for at the first request, once the arguments have passed.
    Program() = default;

    // The answer's JSON and its raw text; a refusal or a lost program ends the command.
    Json call(std::string_view method, std::string_view target, const Json& body = nullptr) {
        last_text_ = call_text(method, target, body);
        Json answer;
        try {
            answer = Json::parse(last_text_);
        } catch (const std::exception&) {
            std::cerr << "Kestrova answered something that is not JSON.\n";
            throw Stop{refused};
        }
        if (answer.is_object()) {
            const auto error = answer.find("error");
            const bool has_error = error != answer.end() && error->is_string();
            const auto success = answer.find("success");
            const bool failed = success != answer.end() && *success == false;
            if (last_status_ >= 400 || failed) {
                std::cerr << (has_error ? error->get<std::string>()
                                        : "Kestrova refused the request (" +
                                              std::to_string(last_status_) + ")")
                          << '\n';
                throw Stop{refused};
            }
        } else if (last_status_ >= 400) {
            std::cerr << "Kestrova refused the request (" << last_status_ << ")\n";
            throw Stop{refused};
        }
        return answer;
    }

    const std::string& last_text() const { return last_text_; }

  private:
    std::string call_text(std::string_view method, std::string_view target, const Json& body) {
        if (!port_) port_ = program_port();
        const Answer answer =
            send_request(*port_, method, target, body.is_null() ? std::string() : body.dump());
        if (answer.outcome == Answer::Outcome::not_running) {
            std::cerr << NOT_RUNNING_LINE << '\n';
            throw Stop{not_running};
        }
        if (answer.outcome == Answer::Outcome::failed) {
            std::cerr << "Kestrova did not answer: " << answer.problem << '\n';
            throw Stop{not_running};
        }
        last_status_ = answer.status;
        return answer.body;
    }

    std::optional<int> port_;
    int last_status_ = 0;
    std::string last_text_;
};

// Splits off the options that take no value; true when `flag` was among the arguments.
bool take_flag(Arguments& arguments, const std::string& flag) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it != flag) continue;
        arguments.erase(it);
        return true;
    }
    return false;
}

// The value after `option` (removed with it), when the option is there.
std::optional<std::string> take_option(Arguments& arguments, const std::string& option) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it != option) continue;
        if (it + 1 == arguments.end()) throw Stop{usage_error(option + " needs a value")};
        std::string value = *(it + 1);
        arguments.erase(it, it + 2);
        return value;
    }
    return std::nullopt;
}

void expect_no_more(const Arguments& arguments) {
    if (!arguments.empty()) throw Stop{usage_error("unexpected '" + arguments.front() + "'")};
}

void print(const std::string& text) {
    std::cout << text << '\n' << std::flush;
}

// Waits for the playback `serial` to end; the exit code says how it ended.
int wait_for_end(Program& program, std::uint64_t serial, const std::string& name) {
    for (;;) {
        const Json status = program.call("GET", "/api/status");
        const std::uint64_t ended = status.value("last_playback_serial", std::uint64_t{0});
        if (ended >= serial) {
            const Json last = status.value("last_playback", Json());
            const std::string end =
                ended == serial && last.is_string() ? last.get<std::string>() : "stopped";
            if (end == "finished") {
                std::cerr << "Played \"" << name << "\".\n";
                return done;
            }
            std::cerr << "The playback of \"" << name
                      << "\" did not finish: " << end_description(end) << ".\n";
            return not_finished;
        }
        std::this_thread::sleep_for(WAIT_POLL);
    }
}

int play(Program& program, Arguments arguments) {
    const bool wait = take_flag(arguments, "--wait");
    Json play_body = Json::object();
    if (const auto times = take_option(arguments, "--times")) {
        Json number;
        try {
            number = Json::parse(*times);
        } catch (const std::exception&) {
        }
        const auto runs = whole_number_in(number, 1, 1000000);
        if (!runs) return usage_error("--times needs a whole number from 1 to 1000000");
        play_body["times"] = *runs;
    }
    if (arguments.empty()) return usage_error("play needs the name of a saved macro");
    const std::string name = arguments.front();
    arguments.erase(arguments.begin());
    expect_no_more(arguments);

    program.call("POST", "/api/load", {{"name", name}});
    const Json answer = program.call("POST", "/api/play", play_body);
    if (answer.value("started", false) != true) {
        std::cerr << answer.value("error", std::string("The playback did not start")) << '\n';
        return refused;
    }
    const std::uint64_t serial = answer.value("playback_serial", std::uint64_t{0});
    if (!wait) {
        std::cerr << "Playing \"" << name << "\".\n";
        return done;
    }
    return wait_for_end(program, serial, name);
}

int record(Program& program, Arguments arguments) {
    if (arguments.size() != 1 || (arguments[0] != "start" && arguments[0] != "stop"))
        return usage_error("record takes start or stop");
    const Json status = program.call("POST", "/api/record", {{"action", arguments[0]}});
    std::cerr << (status.value("recording", false) ? "Recording.\n" : "Not recording.\n");
    return done;
}

int save(Program& program, Arguments arguments) {
    Json body = Json::object();
    if (!arguments.empty()) {
        body["name"] = arguments.front();
        arguments.erase(arguments.begin());
    }
    expect_no_more(arguments);
    const Json answer = program.call("POST", "/api/save", body);
    print(answer.value("name", std::string()));
    return done;
}

int list(Program& program, Arguments arguments) {
    const bool json = take_flag(arguments, "--json");
    expect_no_more(arguments);
    const Json answer = program.call("GET", "/api/macros");
    if (json) {
        print(program.last_text());
        return done;
    }
    for (const Json& macro : answer)
        if (macro.is_object() && macro["name"].is_string()) print(macro["name"].get<std::string>());
    return done;
}

int status(Program& program, Arguments arguments) {
    const bool json = take_flag(arguments, "--json");
    expect_no_more(arguments);
    const Json answer = program.call("GET", "/api/status");
    print(json ? program.last_text() : status_lines(answer));
    return done;
}

int schedule(Program& program, Arguments arguments) {
    if (arguments.empty()) return usage_error("schedule takes list, add or remove");
    const std::string action = arguments.front();
    arguments.erase(arguments.begin());
    if (action == "list") {
        const bool json = take_flag(arguments, "--json");
        expect_no_more(arguments);
        const Json answer = program.call("GET", "/api/schedules");
        print(json ? program.last_text() : schedule_lines(answer));
        return done;
    }
    if (action == "add") {
        const ScheduleRequest request = schedule_from_arguments(arguments);
        if (!request.problem.empty()) return usage_error(request.problem);
        const Json answer = program.call("POST", "/api/schedules",
                                         {{"action", "add"}, {"schedule", request.schedule}});
        print(schedule_lines(answer));
        return done;
    }
    if (action == "remove") {
        if (arguments.size() != 1) return usage_error("schedule remove needs the schedule's id");
        Json id;
        try {
            id = Json::parse(arguments[0]);
        } catch (const std::exception&) {
        }
        if (!whole_number_in(id, 1, INT64_MAX))
            return usage_error("a schedule's id is a whole number");
        program.call("POST", "/api/schedules", {{"action", "remove"}, {"id", id}});
        return done;
    }
    return usage_error("schedule takes list, add or remove");
}

// Needs no running program: it installs files and changes settings.
int gnome_helper(const Arguments& arguments) {
    if (arguments.size() != 1 || arguments.front() != "install")
        return usage_error("gnome-helper takes install");
    const ResourceLocation resources = locate_resources(program_dir());
    const platform::GnomeHelperInstall installed =
        platform::install_gnome_helper(resources.base_dir / "gnome-extension");
    if (!installed.success) {
        std::cerr << "kestrova: " << installed.error << '\n';
        return refused;
    }
    print("Installed the GNOME Shell helper in " + installed.folder.string() +
          ": log out and back in once");
    return done;
}

int run(const Arguments& all) {
    const std::string command = all.front();
    const Arguments rest(all.begin() + 1, all.end());
    if (command == "--help" || command == "-h") {
        std::cout << USAGE_TEXT << std::flush;
        return done;
    }
    if (command == "--version") {
        print(std::string("kestrova ") + APP_VERSION);
        return done;
    }
    if (command == "gnome-helper") return gnome_helper(rest);
    using Command = int (*)(Program&, Arguments);
    Command chosen = nullptr;
    if (command == "play") chosen = play;
    if (command == "record") chosen = record;
    if (command == "save") chosen = save;
    if (command == "list") chosen = list;
    if (command == "status") chosen = status;
    if (command == "schedule") chosen = schedule;
    if (command == "stop")
        chosen = [](Program& program, Arguments arguments) {
            expect_no_more(arguments);
            program.call("POST", "/api/stop");
            return static_cast<int>(done);
        };
    if (chosen == nullptr) return usage_error("unknown command '" + command + "'");
    Program program;
    return chosen(program, rest);
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments) {
    try {
        return run(arguments);
    } catch (const Stop& stop) {
        return stop.code;
    } catch (const std::exception& failure) {
        std::cerr << "kestrova: " << failure.what() << '\n';
        return refused;
    }
}

}  // namespace kestrova::cli
