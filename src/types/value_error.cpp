#include "types/value_error.h"

namespace nuxo::types {

std::string value_error_to_text(const ValueError& error) {
  const char* prefix = "";
  switch (error.kind) {
    case ValueError::Kind::InvalidTemporal: prefix = "invalid temporal value: "; break;
    case ValueError::Kind::InvalidSpatial: prefix = "invalid spatial value: "; break;
    case ValueError::Kind::InvalidList: prefix = "invalid list value: "; break;
    case ValueError::Kind::InvalidVector: prefix = "invalid vector value: "; break;
    case ValueError::Kind::NonCanonicalValue: prefix = "non-canonical value: "; break;
  }
  return prefix + error.text;
}

}  // namespace nuxo::types
