#pragma once

#include <algorithm>
#include <array>

namespace kestrova {

// The nine humanization settings, all percentages.
struct HumanizationSettings {
    double movement_offset_percent = 0.0;
    double click_offset_percent = 0.0;
    double speed_variance_percent = 0.0;
    double pause_frequency_percent = 0.0;
    double overshoot_intensity = 0.0;
    double overshoot_frequency = 0.0;
    double jitter_intensity = 0.0;
    double playback_speed_percent = 100.0;
    double random_movement_intensity = 0.0;
};

struct SettingInfo {
    const char* name;         // key in the status record and in macro files
    const char* request_key;  // key of the settings request
    double min_percent;
    double max_percent;
    double initial;
    double HumanizationSettings::*member;
};

// In the order of the status record, the macro files and the settings request.
inline constexpr std::array<SettingInfo, 9> SETTINGS_TABLE{{
    {"movement_offset_percent", "movement_offset", 0, 100, 0.0,
     &HumanizationSettings::movement_offset_percent},
    {"click_offset_percent", "click_offset", 0, 100, 0.0,
     &HumanizationSettings::click_offset_percent},
    {"speed_variance_percent", "speed_variance", 0, 100, 0.0,
     &HumanizationSettings::speed_variance_percent},
    {"pause_frequency_percent", "pause_frequency", 0, 100, 0.0,
     &HumanizationSettings::pause_frequency_percent},
    {"overshoot_intensity", "overshoot_intensity", 0, 100, 0.0,
     &HumanizationSettings::overshoot_intensity},
    {"overshoot_frequency", "overshoot_frequency", 0, 100, 0.0,
     &HumanizationSettings::overshoot_frequency},
    {"jitter_intensity", "jitter_intensity", 0, 100, 0.0, &HumanizationSettings::jitter_intensity},
    {"playback_speed_percent", "playback_speed", 10, 300, 100.0,
     &HumanizationSettings::playback_speed_percent},
    {"random_movement_intensity", "random_movement_intensity", 0, 100, 0.0,
     &HumanizationSettings::random_movement_intensity},
}};

// A value of `setting` brought into its range, as the settings request and macro files take
// it; NaN is the caller's to refuse.
inline double clamped_setting(const SettingInfo& setting, double value) {
    return std::clamp(value, setting.min_percent, setting.max_percent);
}

}  // namespace kestrova
