#include "playback.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app_state.h"
#include "color_wait.h"
#include "console.h"
#include "give_way.h"
#include "own_keys.h"
#include "pixel_source.h"
#include "platform/backend.h"
#include "platform/screen.h"
#include "platform/thread_timing.h"
#include "playback_end.h"
#include "playback_event.h"
#include "playback_run.h"
#include "screen_mapping.h"
#include "wait_timeline.h"

namespace kestrova {
namespace {

using platform::MouseButton;
using platform::PointerController;

constexpr double MOVE_STEP_S = 0.002;
constexpr double CLICK_APPROACH_STEP_S = 0.003;
constexpr int CLICK_APPROACH_POINTS = 3;
constexpr int CORRECTION_POINTS = 4;
constexpr double JUMP_DISTANCE_PX = 5;
constexpr double PX_PER_MOVE_STEP = 20;
constexpr double MIN_MOVE_STEPS = 8;
// Only absurd coordinates from a hand-edited file come near this; keeps the count integral.
constexpr double MAX_MOVE_STEPS = 1e9;

// ---- seams -------------------------------------------------------------------------

struct Seams {
    std::mutex mutex;
    PointerControllerFactory pointer_factory = [] { return platform::create_pointer_controller(); };
    DeviceInputWatchFactory device_input_factory = [] {
        return platform::create_device_input_watch();
    };
    WaitFunction wait;                              // empty: the worker's own timeline
    std::function<void()> waiting_for_predecessor;  // tests: a newer run is about to wait
};

Seams& seams() {
    static Seams instance;
    return instance;
}

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Never destroyed: a detached worker's very last step is the notify in ~CountedWorker, which
// nothing orders before the exit-time destructors of a process that returns from main.
WorkerCount& worker_count() {
    static WorkerCount* const instance = new WorkerCount;
    return *instance;
}

// Counts a worker for wait_for_playback_workers from its first to its very last step.
struct CountedWorker {
    CountedWorker() {
        std::lock_guard lock(worker_count().mutex);
        ++worker_count().running;
    }
    ~CountedWorker() {
        std::lock_guard lock(worker_count().mutex);
        --worker_count().running;
        worker_count().ended.notify_all();
    }
};

// ---- state reads, one lock each --------------------------------------------------------

HumanizationSettings current_settings() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.settings;
}

// Whether the iteration numbered `played` (from 1) is followed by another one.
bool another_iteration_after(const PlaybackRun& run, int played) {
    if (run.times > 0) return played < run.times;
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (!state.loop_enabled) return false;
    const std::int64_t times = state.preferences.repeat_times;
    return times <= 0 || played < times;
}

bool give_way_on() {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    return state.preferences.give_way;
}

// The screen the macro was recorded on and the one it plays on, when the user asks to scale
// and they differ.
struct ScreenChange {
    platform::ScreenBox recorded;
    platform::ScreenBox current;
};

std::optional<ScreenChange> screen_change() {
    // Measured before the lock: it asks the display.
    const std::optional<platform::ScreenBox> current = platform::screen_box();
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    if (current) state.current_screen = current;
    if (!state.preferences.scale_to_screen || !state.recorded_screen || !current ||
        *state.recorded_screen == *current)
        return std::nullopt;
    return ScreenChange{*state.recorded_screen, *current};
}

// ---- texts -----------------------------------------------------------------------------

// A setting as a decimal number: 0 -> "0.0", 12.5 -> "12.5".
std::string decimal_text(double value) {
    char buffer[512];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) return std::to_string(value);
    std::string text(buffer, end);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

// ---- geometry --------------------------------------------------------------------------

Point midpoint(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

double distance(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

bool same_point(Point a, Point b) {
    return a.x == b.x && a.y == b.y;
}

long long move_steps(double distance_px) {
    const double steps = std::trunc(distance_px / PX_PER_MOVE_STEP);
    return static_cast<long long>(std::clamp(steps, MIN_MOVE_STEPS, MAX_MOVE_STEPS));
}

// The platform's watch for a playback, or none when it cannot be made.
std::unique_ptr<platform::DeviceInputWatch> new_device_input_watch(
    const DeviceInputWatchFactory& factory) {
    try {
        if (factory) return factory();
    } catch (...) {
    }
    return nullptr;
}

// ---- the walk --------------------------------------------------------------------------

class Player {
  public:
    // With a `watch` (the worker's own pointer), the playback gives way to anyone else who
    // moves the pointer, as long as the user's preference says so.
    Player(PlaybackRun& run, PointerController& pointer, const WaitFunction& wait,
           RandomSource& random, PointerWatch* watch = nullptr)
        : run_(run), pointer_(pointer), wait_(wait), random_(random), watch_(watch) {}

    bool gave_way() const { return watch_ && watch_->gave_way(); }

    // Every recorded point is mapped from the recorded screen onto the current one.
    void scale_between(const ScreenChange& change) { screen_change_ = change; }

    // Colour waits look at the screen (through a reader opened at the first of them);
    // without this, as in the path preview, each of them holds at once.
    void look_at_screen() { looks_at_screen_ = true; }

    void play() {
        for (;;) {
            const std::optional<Iteration> iteration = begin_iteration(run_);
            if (!iteration) return;
            console_line("Loop iteration: " + std::to_string(iteration->number));
            walk(*iteration->events);
            if (!another_iteration_after(run_, iteration->number) || should_stop()) return;
            wait_(random_.uniform(0.1, 0.3));
        }
    }

    // One loop iteration: the events of `events` in order, until its end or a stop.
    void walk(const EventList& events) {
        double previous_s = 0;
        for (size_t index = 0;; ++index) {
            if (should_stop()) return;
            const std::optional<Event> record = next_event(run_, events, index);
            if (!record) return;

            add_random_fidget_movement(pointer_, current_settings, random_, wait_);
            PlaybackEvent event = read_playback_event(*record);
            if (event.unusable_color_wait && looks_at_screen_)
                console_line("Skipped colour wait (event " + std::to_string(index + 1) +
                             "): it lacks a usable color, tolerance, until, timeout or on_timeout");
            if (screen_change_ && event.kind != PlaybackEvent::Kind::other) {
                const Point mapped = map_to_screen({event.x, event.y}, screen_change_->recorded,
                                                   screen_change_->current);
                event.x = mapped.x;
                event.y = mapped.y;
            }
            if (event.timestamp_s) {
                const double gap_s = *event.timestamp_s - previous_s;
                if (gap_s > 0) wait_(add_human_timing_variance(gap_s, current_settings(), random_));
                previous_s = *event.timestamp_s;
            }
            // A stop that arrived during the gap plays nothing more.
            if (should_stop()) return;

            switch (event.kind) {
                case PlaybackEvent::Kind::move:
                    move(event);
                    break;
                case PlaybackEvent::Kind::click_press:
                    click_press(event);
                    break;
                case PlaybackEvent::Kind::click_release:
                    click_release(event);
                    break;
                case PlaybackEvent::Kind::key_press:
                    key_press(event);
                    break;
                case PlaybackEvent::Kind::key_release:
                    key_release(event);
                    break;
                case PlaybackEvent::Kind::scroll:
                    scroll(event);
                    break;
                case PlaybackEvent::Kind::wait_color:
                    wait_for_color_of(event);
                    break;
                case PlaybackEvent::Kind::other:
                    break;
            }
        }
    }

  private:
    // A stop, or a person's hand seen on a pointing device.
    bool should_stop() { return stop_requested(run_) || gave_way(); }

    void move(const PlaybackEvent& event) {
        Point target{event.x, event.y};
        if (const HumanizationSettings s = current_settings(); s.movement_offset_percent > 0)
            target = add_human_offset(event.x, event.y, s.movement_offset_percent, s, random_);
        const Point current = pointer_.position();
        const double d = distance(current, target);
        if (!(d > JUMP_DISTANCE_PX)) {
            pointer_.move_to(target.x, target.y);
            return;
        }
        const Point overshoot = add_overshoot(target, current, current_settings(), random_);
        Point control = midpoint(current, overshoot);
        if (current_settings().movement_offset_percent > 0) {
            control.x += random_.uniform(-3, 3);
            control.y += random_.uniform(-3, 3);
        }
        if (!walk_path(current, overshoot, control, move_steps(d), MOVE_STEP_S)) return;
        if (!same_point(overshoot, target))
            walk_path(overshoot, target, midpoint(overshoot, target), CORRECTION_POINTS,
                      MOVE_STEP_S);
    }

    // Takes the pointer to a click's (or a wheel notch's) point; false when a stop cut the
    // approach short, and then nothing may be pressed.
    bool approach(const PlaybackEvent& event) {
        const HumanizationSettings s = current_settings();
        const Point click = add_human_offset(event.x, event.y, s.click_offset_percent, s, random_);
        if (s.click_offset_percent > 0) {
            const Point current = pointer_.position();
            Point control = midpoint(current, click);
            control.x += random_.uniform(-10, 10);
            control.y += random_.uniform(-10, 10);
            if (!walk_path(current, click, control, CLICK_APPROACH_POINTS, CLICK_APPROACH_STEP_S))
                return false;
        }
        pointer_.move_to(click.x, click.y);
        wait_(random_.uniform(0.01, 0.03));
        return !should_stop();
    }

    void click_press(const PlaybackEvent& event) {
        if (!approach(event)) return;
        std::lock_guard lock(run_.buttons_mutex);
        if (run_.presses_forbidden) return;
        pointer_.press(event.button);
        run_.held_buttons.insert(event.button);
    }

    void click_release(const PlaybackEvent& event) {
        wait_(random_.uniform(0.01, 0.05));
        std::lock_guard lock(run_.buttons_mutex);
        pointer_.release(event.button);
        run_.held_buttons.erase(event.button);
    }

    // A key event's point is where the pointer was; the pointer stays where it is.
    void key_press(const PlaybackEvent& event) {
        std::lock_guard lock(run_.buttons_mutex);
        if (run_.presses_forbidden) return;
        pointer_.press_key(event.key);
        run_.held_keys.insert(event.key);
    }

    void key_release(const PlaybackEvent& event) {
        std::lock_guard lock(run_.buttons_mutex);
        pointer_.release_key(event.key);
        run_.held_keys.erase(event.key);
    }

    // One notch at a time, so a stop ends a long turn of the wheel.
    void scroll(const PlaybackEvent& event) {
        if (!approach(event)) return;
        const int notches = std::max(std::abs(event.dx), std::abs(event.dy));
        for (int i = 0; i < notches; ++i) {
            if (i > 0 && should_stop()) return;
            pointer_.scroll(i < std::abs(event.dx) ? sign(event.dx) : 0,
                            i < std::abs(event.dy) ? sign(event.dy) : 0);
        }
    }

    static int sign(int value) { return value > 0 ? 1 : -1; }

    // Holds the playback (its timeline moves on with the time waited) until the point shows
    // the colour, or stops showing it; then plays on, or ends when it timed out with "stop".
    void wait_for_color_of(const PlaybackEvent& event) {
        if (!looks_at_screen_) return;
        if (!screen_) screen_ = open_pixel_reader();
        const PixelPoint point = pixel_of({event.x, event.y});
        const ColorCondition& condition = event.color_wait;
        const ColorWaitChecks checks{
            wait_,
            [this] { return should_stop(); },
            [&](double waited_s) {
                note_waiting(run_, waiting_record(point, condition, waited_s));
            },
        };
        ColorWaitOutcome outcome;
        try {
            outcome = wait_for_color(point, condition, *screen_, checks);
        } catch (...) {
            note_waiting(run_, nullptr);
            throw;
        }
        note_waiting(run_, nullptr);
        if (outcome.end != ColorWaitEnd::timed_out) return;
        console_line(timeout_line(point, condition, outcome.waited_s));
        if (condition.on_timeout == ColorCondition::OnTimeout::stop)
            end_playback_at_wait_timeout(run_);
    }

    // Steps the pointer through the path from its second point on; false when a stop cut
    // it short.
    bool walk_path(Point start, Point end, Point control, long long steps, double pause_s) {
        for (long long i = 1; i < steps; ++i) {
            if (should_stop()) return false;
            const Point p = bezier_point(start, end, control, i, steps);
            pointer_.move_to(p.x, p.y);
            wait_(pause_s);
        }
        return true;
    }

    PlaybackRun& run_;
    PointerController& pointer_;
    const WaitFunction& wait_;
    RandomSource& random_;
    PointerWatch* watch_;
    std::optional<ScreenChange> screen_change_;
    bool looks_at_screen_ = false;
    std::unique_ptr<platform::PixelReader> screen_;
};

// Lets go of one held button or key on `pointer`, else (the pointer broke down) once more
// on a fresh one. Never throws.
template <typename Release>
void release_with_fallback(PointerController* pointer, std::unique_ptr<PointerController>& spare,
                           const PointerControllerFactory& factory, const Release& release) {
    if (pointer) {
        try {
            release(*pointer);
            return;
        } catch (...) {
        }
    }
    try {
        if (!spare && factory) spare = factory();
        if (spare) release(*spare);
    } catch (...) {
    }
}

// Lets go of every button and key `run` holds; the caller holds its buttons_mutex.
void release_everything_held(PlaybackRun& run, PointerController* pointer,
                             const PointerControllerFactory& factory) {
    std::unique_ptr<PointerController> spare;
    for (MouseButton button : run.held_buttons)
        release_with_fallback(pointer, spare, factory,
                              [button](PointerController& p) { p.release(button); });
    for (const std::string& key : run.held_keys) {
        release_with_fallback(pointer, spare, factory,
                              [&key](PointerController& p) { p.release_key(key); });
        note_own_key_release(key);
    }
    run.held_buttons.clear();
    run.held_keys.clear();
}

// A playback that ends for any reason lets go of every button and key it still holds.
void release_buttons_of(PlaybackRun& run, PointerController& pointer,
                        const PointerControllerFactory& factory) {
    std::lock_guard lock(run.buttons_mutex);
    release_everything_held(run, &pointer, factory);
}

// Ends the run whatever happens (end_run is harmless twice) and then lets the next
// playback drive the pointer.
struct RunGuard {
    PlaybackRun& run;
    ~RunGuard() {
        try {
            end_run(run);
        } catch (...) {
        }
        try {
            run.finished.set_value();
        } catch (...) {
        }
    }
};

void run_playback(const std::shared_ptr<PlaybackRun>& run) {
    RunGuard guard{*run};
    if (run->predecessor.valid()) {
        std::function<void()> observer;
        {
            std::lock_guard lock(seams().mutex);
            observer = seams().waiting_for_predecessor;
        }
        if (observer) observer();
        run->predecessor.wait();
    }

    PointerControllerFactory factory;
    DeviceInputWatchFactory device_input_factory;
    WaitFunction wait;
    {
        std::lock_guard lock(seams().mutex);
        factory = seams().pointer_factory;
        device_input_factory = seams().device_input_factory;
        wait = seams().wait;
    }
    std::unique_ptr<PointerController> pointer;
    try {
        if (factory) pointer = factory();
        if (!pointer) throw std::runtime_error("no pointer controller");
    } catch (const std::exception& failure) {
        console_line(std::string("❌ Playback failed: cannot control the pointer: ") +
                     failure.what());
        note_playback_end(*run, PlaybackEnd::failed);
        end_run(*run);
        return;
    }
    HandWatch hands(give_way_on);
    DeviceInputThread device_input(new_device_input_watch(device_input_factory), hands);
    PointerWatch watch(*pointer, hands);

    std::optional<WaitTimeline> timeline;
    if (!wait) {
        platform::lower_timer_slack_of_this_thread();
        timeline.emplace(run->wake);
        // Long gaps are watched too: a hand on the pointer ends the playback mid-gap.
        wait = [&timeline, &hands](double seconds) {
            timeline->wait(seconds, [&hands] { return hands.hand_seen(); });
        };
    }

    const HumanizationSettings settings = current_settings();
    console_line(
        "Playing macro... (Movement offset: " + decimal_text(settings.movement_offset_percent) +
        "%, Click offset: " + decimal_text(settings.click_offset_percent) + "%)");
    Player player(*run, watch, wait, process_random(), &watch);
    player.look_at_screen();
    if (const std::optional<ScreenChange> change = screen_change()) player.scale_between(*change);
    if (timeline) timeline->restart();
    try {
        player.play();
        if (player.gave_way()) {
            note_playback_end(*run, PlaybackEnd::gave_way);
            console_line("Playback stopped: the pointer was moved by someone else");
        }
    } catch (const std::exception& failure) {
        note_playback_end(*run, PlaybackEnd::failed);
        console_line(std::string("❌ Playback stopped: ") + failure.what());
    } catch (...) {
        note_playback_end(*run, PlaybackEnd::failed);
        console_line("❌ Playback stopped: unknown failure");
    }
    release_buttons_of(*run, *pointer, factory);
    end_run(*run);
    console_line("Macro playback finished.");
}

void run_worker(const std::shared_ptr<PlaybackRun>& run) {
    try {
        run_playback(run);
    } catch (...) {
        // Nothing may leave a worker; the failures that matter are reported inside.
    }
}

}  // namespace

void play_macro() {
    CountedWorker counted;
    try {
        if (const std::shared_ptr<PlaybackRun> run = begin_run()) run_worker(run);
    } catch (...) {
    }
}

std::uint64_t start_playback_thread(std::int64_t times) {
    // Counted before the thread exists, so a waiter never misses a worker about to start.
    auto counted = std::make_unique<CountedWorker>();
    std::shared_ptr<PlaybackRun> run = begin_run(times);
    if (!run) return 0;
    const std::uint64_t serial = run->generation;
    try {
        std::thread([counted = std::move(counted), run]() mutable {
            run_worker(run);
            run.reset();
            counted.reset();
        }).detach();
    } catch (...) {
        // The run was begun: it ends here, so the next playback is not held up behind it.
        note_playback_end(*run, PlaybackEnd::failed);
        { const RunGuard ending{*run}; }
        throw;
    }
    return serial;
}

void stop_playback() {
    request_stop();
}

void play_iteration(PlaybackRun& run, const EventList& events, PointerController& pointer,
                    const WaitFunction& wait, RandomSource& random) {
    Player(run, pointer, wait, random).walk(events);
}

void release_held_buttons() {
    try {
        PointerControllerFactory factory;
        {
            std::lock_guard lock(seams().mutex);
            factory = seams().pointer_factory;
        }
        for (const std::shared_ptr<PlaybackRun>& run : live_runs()) {
            std::lock_guard lock(run->buttons_mutex);
            run->presses_forbidden = true;
            release_everything_held(*run, nullptr, factory);
        }
    } catch (...) {
    }
}

void set_pointer_controller_factory(PointerControllerFactory factory) {
    std::lock_guard lock(seams().mutex);
    seams().pointer_factory = std::move(factory);
}

void set_device_input_watch_factory(DeviceInputWatchFactory factory) {
    std::lock_guard lock(seams().mutex);
    seams().device_input_factory = std::move(factory);
}

void set_playback_wait_function(WaitFunction wait) {
    std::lock_guard lock(seams().mutex);
    seams().wait = std::move(wait);
}

void set_predecessor_wait_observer(std::function<void()> observer) {
    std::lock_guard lock(seams().mutex);
    seams().waiting_for_predecessor = std::move(observer);
}

bool wait_for_playback_workers(std::chrono::milliseconds timeout) {
    std::unique_lock lock(worker_count().mutex);
    return worker_count().ended.wait_for(lock, timeout, [] { return worker_count().running == 0; });
}

}  // namespace kestrova
