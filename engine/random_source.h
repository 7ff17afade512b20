#pragma once

#include <cstdint>
#include <random>

namespace kestrova {

// The random draws of the motion and timing routines. Playback uses one process-wide
// source; tests hand the routines a seeded or scripted one.
class RandomSource {
  public:
    virtual ~RandomSource() = default;

    // r(): uniform in [0, 1).
    virtual double unit() = 0;
    // N(mean, deviation); a deviation of 0 (or less) yields exactly `mean`.
    virtual double normal(double mean, double deviation) = 0;
    // Beta(a, b), from two gamma draws.
    virtual double beta(double a, double b) = 0;
    // I(low, high): a whole number from low to high inclusive.
    virtual long long integer(long long low, long long high) = 0;

    // U(a, b) = a + (b - a) * r().
    double uniform(double a, double b) { return a + (b - a) * unit(); }
    // One of `count` equally likely choices, numbered from 0.
    long long choice(long long count) { return integer(0, count - 1); }
};

class EngineRandomSource final : public RandomSource {
  public:
    explicit EngineRandomSource(std::uint64_t seed) : engine_(seed) {}

    double unit() override;
    double normal(double mean, double deviation) override;
    double beta(double a, double b) override;
    long long integer(long long low, long long high) override;

  private:
    std::mt19937_64 engine_;
};

// The process-wide source, seeded unpredictably on first use. Only the playback worker
// draws from it, and never two workers at once (a new playback waits for the old worker).
RandomSource& process_random();

}  // namespace kestrova
