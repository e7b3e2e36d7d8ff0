/*
 * Provides the default front end, one shared instance whose compile ignores the text and returns
 * the not-built error as text, which leaves the script cache nothing to store.
 */
#include "core/backends/default/runtime/script_front_end.h"

#include "core/errors.h"

namespace nuxo::core {
namespace {

class UnbuiltCompiler final : public ScriptFrontEnd {
 public:
  Result<std::shared_ptr<const CompiledScript>, std::string> compile(std::string_view) override {
    return Err(query_error_to_text(not_built_yet("Cypher compilation")));
  }
};

}  // namespace

std::shared_ptr<ScriptFrontEnd> default_script_front_end() {
  static const std::shared_ptr<ScriptFrontEnd> front_end = std::make_shared<UnbuiltCompiler>();
  return front_end;
}

}  // namespace nuxo::core
