#include "random_source.h"

#include <algorithm>

namespace kestrova {

double EngineRandomSource::unit() {
    // generate_canonical may round up to exactly 1.0 on some libraries; keep [0, 1).
    const double value = std::generate_canonical<double, 53>(engine_);
    return value < 1.0 ? value : 0.0;
}

double EngineRandomSource::normal(double mean, double deviation) {
    if (!(deviation > 0)) return mean;
    return std::normal_distribution<double>(mean, deviation)(engine_);
}

double EngineRandomSource::beta(double a, double b) {
    const double x = std::gamma_distribution<double>(a, 1.0)(engine_);
    const double y = std::gamma_distribution<double>(b, 1.0)(engine_);
    return x + y > 0 ? x / (x + y) : 0.0;
}

long long EngineRandomSource::integer(long long low, long long high) {
    if (high < low) std::swap(low, high);
    return std::uniform_int_distribution<long long>(low, high)(engine_);
}

RandomSource& process_random() {
    static EngineRandomSource source{[] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }()};
    return source;
}

}  // namespace kestrova
