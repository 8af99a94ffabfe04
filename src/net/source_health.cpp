/*
 * Keeps a score for each source from what its transfers report and draws the next one at random by
 * weight. A transfer is bracketed by begin and end, feeds first_byte and received on the way, and
 * reports its outcome through succeeded or failed. Choosing changes no state, so a chosen source
 * counts as busier only once begin is called. Time and chance are passed in, so the same calls
 * give the same choices.
 */
#include "net/source_health.h"

#include <algorithm>

namespace drovanta {
namespace {

constexpr int kFailuresBeforeSetAside = 2;
constexpr std::chrono::milliseconds kFirstSetAside{2000};
constexpr std::chrono::milliseconds kLongestSetAside{60'000};
// The weight of the newest sample in the moving average of the throughput.
constexpr double kNewSampleWeight = 0.3;

bool contains(const std::vector<std::size_t>& list, std::size_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::chrono::milliseconds set_aside_delay(int failures) {
  auto delay = kFirstSetAside;
  // Stops doubling at the limit, so a long run of failures cannot overflow the delay. 2 failures
  // give 2 s, 3 give 4 s, 6 give 32 s, and 7 reach 64 s, cut to 60 s.
  for (int more = failures - kFailuresBeforeSetAside; more > 0 && delay < kLongestSetAside;
       --more) {
    delay *= 2;
  }
  return std::min(delay, kLongestSetAside);
}

SourceHealth::SourceHealth(std::vector<std::string> bases) {
  sources_.reserve(bases.size());
  for (std::string& base : bases) {
    Source source;
    source.base = std::move(base);
    sources_.push_back(std::move(source));
  }
}

bool SourceHealth::available(std::size_t index, Clock::time_point now) const {
  const Source& source = sources_.at(index);
  if (source.banned) return false;
  if (now < source.set_aside_until) return false;
  // On trial: one transfer at a time until it succeeds.
  return !(source.probing && source.active > 0);
}

double SourceHealth::weight(const Source& source, double unmeasured) const {
  const double speed = source.bytes_per_second > 0 ? source.bytes_per_second : unmeasured;
  // The 1 stands for the transfer about to start and keeps an idle source from dividing by zero:
  // speed 8 with one active transfer weighs 4, as does an idle source of speed 4.
  return speed / (1.0 + source.active);
}

std::optional<std::size_t> SourceHealth::choose(Clock::time_point now,
                                                const std::vector<std::size_t>& excluded,
                                                double chance) const {
  double best = 0;
  for (const Source& source : sources_) best = std::max(best, source.bytes_per_second);
  // Before anything is measured, every speed counts as 1, so only the active transfers tell the
  // sources apart.
  const double unmeasured = best > 0 ? best : 1.0;
  std::vector<std::pair<std::size_t, double>> candidates;
  double total = 0;
  for (std::size_t index = 0; index < sources_.size(); ++index) {
    if (contains(excluded, index) || !available(index, now)) continue;
    const double w = weight(sources_[index], unmeasured);
    candidates.emplace_back(index, w);
    total += w;
  }
  if (candidates.empty()) return std::nullopt;
  // The weights lie end to end and the point falls in one of them. With weights 6 and 2, chance
  // 0.8 gives 6.4, which passes the first and lands 0.4 into the second.
  double point = std::clamp(chance, 0.0, 1.0) * total;
  for (const auto& [index, w] : candidates) {
    if (point < w) return index;
    point -= w;
  }
  // Reached when chance is 1 or rounding carries the point past the last weight.
  return candidates.back().first;
}

void SourceHealth::begin(std::size_t source) {
  ++sources_.at(source).active;
}

void SourceHealth::end(std::size_t source) {
  Source& ended = sources_.at(source);
  if (ended.active > 0) --ended.active;
}

void SourceHealth::first_byte(std::size_t source, std::chrono::milliseconds after) {
  sources_.at(source).first_byte = after;
}

void SourceHealth::received(std::size_t index, std::uint64_t bytes,
                            std::chrono::duration<double> elapsed) {
  Source& source = sources_.at(index);
  source.bytes += bytes;
  // The bytes above still count for in_use, but a sample needs a time to divide by. The first
  // sample is taken whole; after that, 10 followed by 20 gives 13.
  if (elapsed.count() <= 0 || bytes == 0) return;
  const double sample = static_cast<double>(bytes) / elapsed.count();
  source.bytes_per_second =
      source.bytes_per_second > 0
          ? source.bytes_per_second * (1 - kNewSampleWeight) + sample * kNewSampleWeight
          : sample;
}

void SourceHealth::succeeded(std::size_t index) {
  Source& source = sources_.at(index);
  source.failures_in_a_row = 0;
  source.probing = false;
}

void SourceHealth::failed(std::size_t index, Fault fault, Clock::time_point now) {
  Source& source = sources_.at(index);
  switch (fault) {
    case Fault::Error:
      ++source.errors;
      break;
    case Fault::Stall:
      ++source.stalls;
      break;
    case Fault::BadData:
      ++source.bad_data;
      source.banned = true;
      // Nothing clears the ban, so the failure count and the delay no longer matter.
      return;
  }
  ++source.failures_in_a_row;
  if (source.failures_in_a_row >= kFailuresBeforeSetAside) {
    source.set_aside_until = now + set_aside_delay(source.failures_in_a_row);
    // Set at once, but it matters only after the delay, when available admits a single transfer.
    source.probing = true;
  }
}

std::size_t SourceHealth::in_use() const {
  return static_cast<std::size_t>(
      std::count_if(sources_.begin(), sources_.end(),
                    [](const Source& source) { return source.active > 0 || source.bytes > 0; }));
}

}  // namespace drovanta
