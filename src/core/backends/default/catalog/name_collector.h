#pragma once
// Names of one dictionary that a staged segment mentions, gathered before the
// segment runs so that they can be looked up or inserted in one pass.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nuxo::core {

class NameCollector {
 public:
  // Mentioned only: read or removed, never stored.
  void record_referenced_name(std::string_view name);
  // Stored by a write: also referenced, and listed once in first-seen order.
  void record_created_name(std::string_view name);

  const std::vector<std::string>& created() const { return created_; }
  // Every mentioned name, created ones included, ascending by bytes.
  const std::set<std::string, std::less<>>& referenced() const { return referenced_; }

 private:
  std::vector<std::string> created_;
  std::set<std::string, std::less<>> referenced_;
  std::set<std::string, std::less<>> created_set_;
};

}  // namespace nuxo::core
