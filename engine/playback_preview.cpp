#include "playback_preview.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app_state.h"
#include "playback.h"
#include "playback_event.h"
#include "playback_run.h"

namespace kestrova {
namespace {

using platform::MouseButton;
using platform::ScreenPoint;

struct PointBudgetSpent {};

// A pointer that writes down every position it is sent to and every press, up to a shared
// budget of positions; past it the walk is ended by an exception.
class RecordingPointer final : public platform::PointerController {
  public:
    RecordingPointer(ScreenPoint start, std::size_t budget) : position_(start), budget_(budget) {}

    void begin_trace(PreviewTrace& trace) { trace_ = &trace; }

    ScreenPoint position() override { return position_; }
    void move_to(double x, double y) override {
        if (budget_ == 0) throw PointBudgetSpent{};
        --budget_;
        position_ = {x, y};
        trace_->path.push_back(position_);
    }
    void press(MouseButton) override { trace_->clicks.push_back(position_); }
    void release(MouseButton) override {}
    // Keys and the wheel leave no trace on the path.
    void scroll(int, int) override {}
    void press_key(const std::string&) override {}
    void release_key(const std::string&) override {}

  private:
    ScreenPoint position_;
    std::size_t budget_;
    PreviewTrace* trace_ = nullptr;
};

// The first events of the current macro, copied in one step under the lock.
EventList first_events(std::size_t max_events, std::size_t& event_count) {
    AppState& state = app_state();
    std::lock_guard lock(state.mutex);
    const EventList& events = *state.recorded_events;
    event_count = events.size();
    return EventList(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(max_events, events.size())));
}

PreviewTrace recorded_trace(const EventList& events) {
    PreviewTrace trace;
    for (const Event& record : events) {
        const PlaybackEvent event = read_playback_event(record);
        if (event.kind == PlaybackEvent::Kind::move) trace.path.push_back({event.x, event.y});
        if (event.kind == PlaybackEvent::Kind::click_press)
            trace.clicks.push_back({event.x, event.y});
        if (event.kind == PlaybackEvent::Kind::wait_color)
            trace.color_waits.push_back({event.x, event.y});
        if (event.timestamp_s) trace.duration_s = std::max(trace.duration_s, *event.timestamp_s);
    }
    return trace;
}

ScreenPoint first_point(const EventList& events) {
    for (const Event& record : events) {
        const PlaybackEvent event = read_playback_event(record);
        // A colour wait's point is where it looks, not where the pointer is.
        if (event.kind != PlaybackEvent::Kind::other &&
            event.kind != PlaybackEvent::Kind::wait_color)
            return {event.x, event.y};
    }
    return {};
}

}  // namespace

PlaybackPreview preview_playback(const PreviewLimits& limits, RandomSource& random) {
    PlaybackPreview preview;
    const EventList events = first_events(limits.max_events, preview.event_count);
    preview.events_previewed = events.size();
    preview.recorded = recorded_trace(events);
    if (events.empty()) return preview;

    RecordingPointer pointer(first_point(events), limits.max_points);
    // A run of its own that nothing can stop and that `playing` never belongs to.
    PlaybackRun run;
    for (int i = 0; i < limits.iterations; ++i) {
        PreviewTrace& trace = preview.iterations.emplace_back();
        pointer.begin_trace(trace);
        const WaitFunction add_to_duration = [&trace](double seconds) {
            trace.duration_s += seconds;
        };
        try {
            play_iteration(run, events, pointer, add_to_duration, random);
        } catch (const PointBudgetSpent&) {
            preview.cut_at_max_points = true;
            break;
        }
    }
    return preview;
}

}  // namespace kestrova
