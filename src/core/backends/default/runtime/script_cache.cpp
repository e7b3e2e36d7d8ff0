/*
 * Keeps compiled scripts in a hash map, with a list of pointers to the map's keys giving the order
 * of use and a pointer to the latest entry as a shortcut. Each entry also holds its place in the
 * list, so a removal has to update map, list and shortcut together. A separate map records which
 * literal shapes were seen and which failed.
 */
#include "core/backends/default/runtime/script_cache.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/backends/default/runtime/script_front_end.h"

namespace nuxo::core {
namespace {

// The front end's trees of a long script take many times its text and are
// freed once it is compiled; the allocator would keep their pages.
void release_freed_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

std::shared_ptr<const CompiledScript> CompiledScriptCache::find(std::string_view text) {
  // No reordering is needed, as this entry is already at the back of `uses_`.
  if (last_ != nullptr && last_->first == text) return last_->second.script;
  auto hit = entries_.find(text);
  if (hit == entries_.end()) return nullptr;
  // Splicing moves the list node itself, so the stored iterator stays valid.
  uses_.splice(uses_.end(), uses_, hit->second.use);
  last_ = &*hit;
  return hit->second.script;
}

Result<std::shared_ptr<const CompiledScript>, std::string> CompiledScriptCache::get_or_compile(
    std::string_view text, ScriptFrontEnd& front_end) {
  if (auto hit = find(text)) return hit;
  ++compilations_;
  auto compiled = front_end.compile(text);
  if (text.size() > kMaxTextBytes) release_freed_pages();
  if (!compiled || text.size() > kMaxTextBytes) return compiled;
  while (entries_.size() >= kCapacity && !uses_.empty()) {
    const std::string* oldest = uses_.front();
    uses_.pop_front();
    auto evicted = entries_.find(*oldest);
    // Reset before the erase, or the next find() would read a freed entry.
    if (&*evicted == last_) last_ = nullptr;
    entries_.erase(evicted);
  }
  auto at = entries_.emplace(std::string(text), Entry{*compiled, {}}).first;
  at->second.use = uses_.insert(uses_.end(), &at->first);
  last_ = &*at;
  return compiled;
}

void CompiledScriptCache::clear() {
  last_ = nullptr;
  uses_.clear();
  entries_.clear();
  shapes_.clear();
}

// False on the first sighting, true from the second, and false again once shape_failed() marks it.
bool CompiledScriptCache::shape_worth_compiling(std::string_view shape) {
  if (auto seen = shapes_.find(shape); seen != shapes_.end()) return !seen->second;
  if (shapes_.size() >= kMaxShapes) shapes_.clear();
  shapes_.emplace(std::string(shape), false);
  return false;
}

void CompiledScriptCache::shape_failed(std::string_view shape) {
  if (auto seen = shapes_.find(shape); seen != shapes_.end()) seen->second = true;
}

}  // namespace nuxo::core
