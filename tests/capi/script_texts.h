/*
 * Replaces a database's script front end with a fixed table that maps exact script texts to
 * hand-built analyzed statements, so no text is parsed here. Once use_script_texts has installed
 * it, compile looks a script up and passes the stored statements to core::analyzed_script; a text
 * outside the table is an error.
 */
#pragma once
// Test support until the Cypher front end is the handle's default: the
// analysed statements of the script texts the C API tests use, compiled
// through the runtime's real binding and dispatch.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/backends/default/runtime/cypher_front_end.h"
#include "core/database/database.h"

namespace nuxo::testing {

namespace qa = ql::analyzer;

class ScriptTexts final : public core::ScriptFrontEnd {
 public:
  ScriptTexts() {
    // Generic because each node has its own type; the result is a script of one statement.
    auto one = [](auto node) { return std::vector<qa::AnalyzedStatement>{qa::AnalyzedStatement{std::move(node)}}; };
    scripts_["MIGRATE DATABASE"] = one(qa::Migrate{});
    scripts_["VACUUM DATABASE"] = one(qa::Vacuum{});
    scripts_["ANALYZE"] = one(qa::Analyze{});
    scripts_["ANALYZE; MIGRATE DATABASE"] = {qa::AnalyzedStatement{qa::Analyze{}},
                                             qa::AnalyzedStatement{qa::Migrate{}}};
    scripts_["PRAGMA user_version = 3"] = one(qa::Pragma{"user_version", std::int64_t{3}});
    // Without "= value" in the text the second field is nullopt; the entry above passes 3 there.
    scripts_["PRAGMA journal_mode"] = one(qa::Pragma{"journal_mode", std::nullopt});
    // Default-constructed: the label and property named in the text do not reach the node.
    scripts_["CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.id IS UNIQUE"] = one(qa::CreateConstraint{});
    // The first flag tells the two drops apart: true for a constraint, false for an index.
    scripts_["DROP CONSTRAINT c"] = one(qa::DropIndexOrConstraint{true, "c", false});
    scripts_["CREATE INDEX FOR (n:Person) ON (n.name)"] = one(qa::CreateIndex{});
    scripts_["DROP INDEX i"] = one(qa::DropIndexOrConstraint{false, "i", false});
    scripts_["SHOW CURRENT GRAPH SHAPE"] = one(qa::ShowGraphShape{});
    scripts_["RETURN 1 AS a UNION RETURN 2 AS a"] = one(qa::Union{});
    scripts_["EXPLAIN RETURN 1"] = one(qa::Explain{});
  }

  Result<std::shared_ptr<const core::CompiledScript>, std::string> compile(std::string_view text) override {
    // The match is byte for byte, so "analyze" or "ANALYZE;" is not found although "ANALYZE" is.
    auto it = scripts_.find(std::string(text));
    if (it == scripts_.end()) return Err("unknown script: " + std::string(text));
    return core::analyzed_script(it->second);
  }

 private:
  std::map<std::string, std::vector<qa::AnalyzedStatement>> scripts_;
};

inline void use_script_texts(core::Database& db) { db.set_script_front_end(std::make_shared<ScriptTexts>()); }

}  // namespace nuxo::testing
