#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drovanta {

// How the sources of a run (the origin and its mirrors) have served it, and which one the next
// transfer goes to. Not thread-safe: the run guards it.
//
// Each source keeps its time to first byte, its throughput (a moving average of the bytes per
// second its transfers reached), and counts of errors, stalls and bad data. The next transfer goes
// to an available source chosen at random, weighted by throughput and divided by the transfers it
// already serves, so the fastest gets most work without one source taking it all; a source not
// yet measured is given the best measured throughput, so that it is tried. A source that failed
// twice in a row is set aside, first for 2 seconds, twice that at each further failure up to a
// minute; when its time is up it gets one transfer to prove itself (a probe) and is back with its
// first success. A source that sent bad data is set aside for the run.
class SourceHealth {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Fault { Error, Stall, BadData };

  struct Source {
    std::string base;
    std::optional<std::chrono::milliseconds> first_byte;  // the latest time to first byte
    double bytes_per_second = 0;                          // the moving average; 0: not measured
    std::uint64_t bytes = 0;                              // every byte it sent this run
    int errors = 0;
    int stalls = 0;
    int bad_data = 0;
    int failures_in_a_row = 0;
    int active = 0;                     // transfers it serves now
    bool banned = false;                // sent bad data: never again this run
    Clock::time_point set_aside_until;  // unavailable before this
    bool probing = false;               // set aside and now on trial with one transfer
  };

  explicit SourceHealth(std::vector<std::string> bases);

  // The source for the next transfer among those available at `now` and not in `excluded` (the
  // ones a transfer has already given up on, say), or none. `chance` is uniform in [0, 1).
  std::optional<std::size_t> choose(Clock::time_point now, const std::vector<std::size_t>& excluded,
                                    double chance) const;

  // A transfer begins or ends on the source.
  void begin(std::size_t source);
  void end(std::size_t source);

  void first_byte(std::size_t source, std::chrono::milliseconds after);
  // `bytes` arrived in `elapsed` of one transfer; counts them and feeds the moving average.
  void received(std::size_t source, std::uint64_t bytes, std::chrono::duration<double> elapsed);
  void succeeded(std::size_t source);
  void failed(std::size_t source, Fault fault, Clock::time_point now);

  bool available(std::size_t source, Clock::time_point now) const;
  const Source& source(std::size_t index) const { return sources_.at(index); }
  std::size_t size() const { return sources_.size(); }
  // Sources that served or serve the run.
  std::size_t in_use() const;

 private:
  double weight(const Source& source, double unmeasured) const;
  std::vector<Source> sources_;
};

// The delay a source is set aside for after its `failures` failures in a row (2 or more).
std::chrono::milliseconds set_aside_delay(int failures);

}  // namespace drovanta
