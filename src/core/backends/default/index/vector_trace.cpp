/*
 * Puts each trace line together as one string before a single fwrite to stderr, so prefix, text
 * and line break go out in one call.
 */
#include "core/backends/default/index/vector_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace nuxo::core {

bool vector_trace_enabled() { return std::getenv("NUXO_VECTOR_TRACE") != nullptr; }

void write_vector_trace(std::string_view line) {
  std::string text = "[vector-trace] ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

double vector_trace_ms(VectorTraceClock::time_point start) {
  return std::chrono::duration<double, std::milli>(VectorTraceClock::now() - start).count();
}

}  // namespace nuxo::core
