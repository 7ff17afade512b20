#pragma once

#include <optional>
#include <string>

#include "app_state.h"

namespace kestrova {

// The first fault of an event list that is to replace the current macro, as
// "event <index from 0>: <what is wrong>"; nullopt when every event is one the program
// records and plays: a known type with exactly its fields, numbers where numbers belong
// (a scroll's within the notches playback turns), timestamps from 0 on that never go back,
// and every press released (same button) before the next press of it and before the end.
std::optional<std::string> first_event_fault(const EventList& events);

}  // namespace kestrova
