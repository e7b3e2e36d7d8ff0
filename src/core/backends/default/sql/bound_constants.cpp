#include "core/backends/default/sql/bound_constants.h"

#include <utility>

namespace nuxo::core {

std::string BoundConstants::bind(std::string blob) {
  blobs_.push_back(std::make_shared<const std::string>(std::move(blob)));
  return "?" + std::to_string(first_ + blobs_.size() - 1);
}

}  // namespace nuxo::core
