#include "core/backends/default/runtime/script_cache.h"

#include "core/backends/default/runtime/script_front_end.h"

namespace nuxo::core {

Result<std::shared_ptr<const CompiledScript>, std::string> CompiledScriptCache::get_or_compile(
    std::string_view text, ScriptFrontEnd& front_end) {
  if (auto hit = entries_.find(text); hit != entries_.end()) {
    uses_.splice(uses_.end(), uses_, hit->second.use);
    return hit->second.script;
  }
  ++compilations_;
  auto compiled = front_end.compile(text);
  if (!compiled || text.size() > kMaxTextBytes) return compiled;
  while (entries_.size() >= kCapacity && !uses_.empty()) {
    const std::string* oldest = uses_.front();
    uses_.pop_front();
    entries_.erase(entries_.find(*oldest));
  }
  auto at = entries_.emplace(std::string(text), Entry{*compiled, {}}).first;
  at->second.use = uses_.insert(uses_.end(), &at->first);
  return compiled;
}

void CompiledScriptCache::clear() {
  uses_.clear();
  entries_.clear();
}

}  // namespace nuxo::core
