#pragma once
// The handle's cache of compiled scripts: the exact bytes of a script text
// map to what the front end compiled from it, at most 64 scripts, the least
// recently used evicted first. Scripts that fail to compile are not cached,
// nor are scripts longer than kMaxTextBytes (a big literal would keep its
// text and compiled form alive long after its run); parameter values never
// enter the cache.
//
// Not re-entrant: one lookup or insert at a time, on the handle's thread.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/backends/default/catalog/catalog.h"
#include "types/result.h"

namespace nuxo::core {

class CompiledScript;
class ScriptFrontEnd;

class CompiledScriptCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

  CompiledScriptCache() = default;
  CompiledScriptCache(const CompiledScriptCache&) = delete;
  CompiledScriptCache& operator=(const CompiledScriptCache&) = delete;

  // The script compiled from `text`: a hit makes it the most recently used;
  // a miss compiles it with `front_end` and caches the success.
  Result<std::shared_ptr<const CompiledScript>, std::string> get_or_compile(std::string_view text,
                                                                           ScriptFrontEnd& front_end);

  // The script cached for `text`, made the most recently used; none on a
  // miss, with nothing compiled.
  std::shared_ptr<const CompiledScript> find(std::string_view text);

  bool contains(std::string_view text) const { return entries_.find(text) != entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  // Compilations this cache asked for, failed ones included (a test hook).
  std::uint64_t compilations() const { return compilations_; }
  void clear();

  // Literal shapes (literal_shape.h): whether a shape text is worth
  // compiling, that is, seen before and never failed; a first sighting is
  // remembered. At most kMaxShapes are remembered, then all are forgotten.
  static constexpr std::size_t kMaxShapes = 256;
  bool shape_worth_compiling(std::string_view shape);
  void shape_failed(std::string_view shape);

 private:
  struct Entry {
    std::shared_ptr<const CompiledScript> script;
    std::list<const std::string*>::iterator use;  // place in `uses_`
  };
  // Keys are stable in the node-based map, so the order list points at them.
  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
  std::list<const std::string*> uses_;  // least recently used first
  // The entry last found or inserted, the most recently used: a host that
  // runs one text again and again finds it without hashing the text.
  // Entries do not move in the node-based map; null once it is removed.
  const std::pair<const std::string, Entry>* last_ = nullptr;
  std::uint64_t compilations_ = 0;
  std::unordered_map<std::string, bool, NameHash, std::equal_to<>> shapes_;  // shape -> failed
};

}  // namespace nuxo::core
