#pragma once
// The "[vector-trace] " lines that vector index maintenance and queries
// write to standard error while NUXO_VECTOR_TRACE is set, and the clock
// their durations come from.

#include <chrono>
#include <string_view>

namespace nuxo::core {

// Whether NUXO_VECTOR_TRACE is set, read anew at every call.
bool vector_trace_enabled();

// "[vector-trace] " and `line` on one line of standard error.
void write_vector_trace(std::string_view line);

using VectorTraceClock = std::chrono::steady_clock;

// Milliseconds from `start` to now.
double vector_trace_ms(VectorTraceClock::time_point start);

// Writes to `ms` the milliseconds from its construction to its end, on
// every way out of a scope.
class VectorTraceStopwatch {
 public:
  explicit VectorTraceStopwatch(double& ms) : ms_(ms) {}
  VectorTraceStopwatch(const VectorTraceStopwatch&) = delete;
  VectorTraceStopwatch& operator=(const VectorTraceStopwatch&) = delete;
  ~VectorTraceStopwatch() { ms_ = vector_trace_ms(start_); }

 private:
  double& ms_;
  VectorTraceClock::time_point start_ = VectorTraceClock::now();
};

}  // namespace nuxo::core
