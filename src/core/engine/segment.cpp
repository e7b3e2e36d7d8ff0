/*
 * Cuts a flat clause list into QueryBlocks and then rewrites neighbouring blocks. Splitter feeds
 * the clauses one by one into the block under construction; WITH, RETURN and a procedure call
 * close it, and so does a MATCH, OPTIONAL MATCH or UNWIND that depends on what the block has
 * already bound or tested. The per-block state is reset whenever a block closes, so a write in one
 * block does not forbid a MATCH in the next. The finished blocks go through push_limit_below first
 * and can_fuse second, pair by pair. classify_clause_access stands apart and looks at clause kinds
 * alone.
 */
#include "core/engine/segment.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/engine/block_expr_tests.h"
#include "core/engine/engine_messages.h"
#include "core/engine/ir/alias_rewrite.h"
#include "core/engine/ir/block_operations.h"
#include "core/engine/refusal.h"
#include "ql/support/overloaded.h"

namespace nuxo::core {
namespace {

using namespace ql::analyzer;

// Serves one clause list per instance: split moves the finished blocks out and nothing prepares
// the object for a second run. The handlers in add share block_, the two name sets and the two
// flags, and end_block is the one place that resets them together.
class Splitter {
 public:
  Result<std::vector<QueryBlock>, QueryError> split(const std::vector<Clause>& clauses) {
    for (const Clause& clause : clauses) {
      if (auto r = add(clause); !r) return Err(std::move(r).error());
    }
    // A block is still open here when the list does not end in a closing clause, as in MATCH (a)
    // CREATE (b). An empty clause list leaves started_ false and yields no blocks instead of a
    // refusal.
    if (started_) {
      if (auto r = end_block(); !r) return Err(std::move(r).error());
    }
    return std::move(blocks_);
  }

 private:
  Status<QueryError> add(const Clause& clause) {
    started_ = true;
    return std::visit(
        ql::Overloaded{
            [&](const Match& x) -> Status<QueryError> {
              // The flag covers the current block alone: CREATE (a) MATCH (b) is refused, while
              // CREATE (a) WITH a MATCH (b) passes because the WITH closed the block and cleared
              // it.
              if (after_write_) return Err(refuse(msg::kMatchAfterWrite));
              if ((reads_optional_vars(x) || rebinds_where_names(x.pattern)) && !block_.empty()) {
                // Rows without the optional match must survive it: the MATCH
                // joins the next block, which receives every variable.
                if (auto r = end_block(); !r) return r;
                // end_block has just cleared the flag. Without setting it again, split would drop
                // the new block if the list ended with this MATCH.
                started_ = true;
              }
              // Binding has to come after the rebinds_where_names test above: once the names are
              // in bound_names_, that test could no longer tell a new variable from one the block
              // already had.
              bind(x.pattern);
              block_.patterns.insert(block_.patterns.end(), x.pattern.begin(), x.pattern.end());
              if (x.where_) {
                collect_expr_var_names(x.where_->expr, where_names_);
                if (block_.where_) {
                  // Joins to the left: conditions p, q and r from three MATCH clauses become (p
                  // AND q) AND r.
                  block_.where_->expr = operation(BooleanOp::And, std::move(block_.where_->expr), x.where_->expr);
                } else {
                  block_.where_ = x.where_;
                }
              }
              return {};
            },
            [&](const OptionalMatch& x) -> Status<QueryError> {
              if (after_write_) return Err(refuse(msg::kOptionalMatchAfterWrite));
              // For example, MATCH (a) WHERE EXISTS { (a)-->(b) } OPTIONAL MATCH (a)-->(b) leaves
              // b read but not bound, so the OPTIONAL MATCH opens a new block.
              if (rebinds_where_names(x.match_.pattern)) {
                if (auto r = end_block(); !r) return r;
                started_ = true;
              }
              bind(x.match_.pattern);
              // The optional part keeps its own WHERE and does not feed where_names_; merging it
              // into the block's WHERE would discard rows that the optional match must preserve.
              block_.optional_matches.push_back({x.match_.pattern, x.match_.where_});
              return {};
            },
            [](const MandatoryMatch&) -> Status<QueryError> { return {}; },
            [&](const Create& x) { return write(BlockWrite{BlockWrite::Create{x.patterns}}); },
            [&](const Merge& x) { return write(BlockWrite{BlockWrite::Merge{x}}); },
            [&](const Set& x) { return write(BlockWrite{BlockWrite::Set{x.items}}); },
            [&](const Delete& x) { return write(BlockWrite{BlockWrite::Delete{x.exprs, false}}); },
            [&](const DetachDelete& x) { return write(BlockWrite{BlockWrite::Delete{x.exprs, true}}); },
            [&](const Unwind& x) -> Status<QueryError> {
              if (after_write_) return Err(refuse(msg::kUnwindAfterWrite));
              // MATCH (n) UNWIND n.tags AS t is cut in two because the list reads n, while MATCH
              // (n) UNWIND [1, 2] AS t stays in one block.
              if (reads_block_pattern_vars(x) || rebinds_where_name(x.as_var)) {
                // The list is computed per matched row: the MATCH binds
                // first, in a block of its own.
                if (auto r = end_block(); !r) return r;
                started_ = true;
              }
              bound_names_.insert(x.as_var);
              block_.unwinds.push_back(x);
              return {};
            },
            [&](const FulltextQueryNodes&) { return procedure_call(clause); },
            [&](const VectorQueryNodes&) { return procedure_call(clause); },
            [&](const With& x) {
              // Storing the projection first makes the block non-empty, so a WITH or RETURN that
              // follows no other clause, as in RETURN 1, closes its block without a refusal.
              block_.with_clause = x;
              return end_block();
            },
            [&](const Return& x) {
              block_.return_clause = x;
              return end_block();
            },
        },
        clause.node);
  }

  // The block's WHERE holds the conditions of its MATCH clauses, tested on
  // the rows of the whole block. A name it reads that the block does not
  // bind yet is one an EXISTS body declares for itself: a later clause that
  // binds it binds a new variable, in a block of its own (else the body would
  // read it as the enclosing one).
  bool rebinds_where_name(const std::string& name) const {
    return where_names_.contains(name) && !bound_names_.contains(name);
  }
  bool rebinds_where_names(const std::vector<Pattern>& patterns) const {
    for (const Pattern& pattern : patterns) {
      if (pattern.var && rebinds_where_name(*pattern.var)) return true;
    }
    // Path variables were tested in the loop above; this second pass covers the names
    // pattern_var_names reports.
    const NameSet names = pattern_var_names(patterns);
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return rebinds_where_name(name); });
  }
  void bind(const std::vector<Pattern>& patterns) {
    for (const Pattern& pattern : patterns) {
      if (pattern.var) bound_names_.insert(*pattern.var);
    }
    bound_names_.merge(pattern_var_names(patterns));
  }

  // Whether `match` reads a variable that an OPTIONAL MATCH of the block
  // binds first.
  bool reads_optional_vars(const Match& match) const {
    if (block_.optional_matches.empty()) return false;
    // In MATCH (a) OPTIONAL MATCH (a)-->(b) MATCH (b)-->(c), mandatory is {a}, optional becomes
    // {b} and the new MATCH reads {b, c}, so the answer is true. A name that the mandatory
    // patterns also hold is not counted, since it has a value whether or not the optional part
    // matched.
    const NameSet mandatory = pattern_var_names(block_.patterns);
    NameSet optional;
    for (const OptionalMatchPart& part : block_.optional_matches) {
      for (const std::string& name : pattern_var_names(part.patterns)) {
        if (!mandatory.contains(name)) optional.insert(name);
      }
    }
    NameSet read = pattern_var_names(match.pattern);
    if (match.where_) collect_expr_var_names(match.where_->expr, read);
    return std::any_of(read.begin(), read.end(), [&](const std::string& name) { return optional.contains(name); });
  }

  // Whether the list of `unwind` reads a variable of the block's MATCH or
  // OPTIONAL MATCH patterns.
  bool reads_block_pattern_vars(const Unwind& unwind) const {
    // With no patterns in the block there is nothing the list could depend on, so consecutive
    // UNWINDs share a block even when one reads the variable of another.
    if (block_.patterns.empty() && block_.optional_matches.empty()) return false;
    NameSet bound = pattern_var_names(block_.patterns);
    for (const Pattern& pattern : block_.patterns) {
      if (pattern.var) bound.insert(*pattern.var);
    }
    for (const OptionalMatchPart& part : block_.optional_matches) {
      for (const std::string& name : pattern_var_names(part.patterns)) bound.insert(name);
      for (const Pattern& pattern : part.patterns) {
        if (pattern.var) bound.insert(*pattern.var);
      }
    }
    NameSet read;
    collect_expr_var_names(unwind.expr, read);
    return std::any_of(read.begin(), read.end(), [&](const std::string& name) { return bound.contains(name); });
  }

  // Any write makes the block non-empty, so a statement may start with CREATE or MERGE without a
  // reading clause. Further writes join the same block in clause order.
  Status<QueryError> write(BlockWrite w) {
    block_.writes.push_back(std::move(w));
    after_write_ = true;
    return {};
  }

  // A procedure call drives a block of its own.
  Status<QueryError> procedure_call(const Clause& clause) {
    if (after_write_) return Err(refuse(msg::kCallAfterWrite));
    // Closes what came before, then the call's own block is closed straight away, so the clause
    // after the call starts a fresh one. That keeps procedure_calls at one entry at most.
    if (!block_.empty()) {
      if (auto r = end_block(); !r) return r;
      started_ = true;
    }
    block_.procedure_calls.push_back(clause);
    return end_block();
  }

  // Moves the current block to the result and starts the next with clean state. An empty block is
  // refused, so callers that close early rely on something having been recorded already.
  Status<QueryError> end_block() {
    if (block_.empty()) return Err(refuse(msg::kStatementWithoutDriver));
    blocks_.push_back(std::move(block_));
    // A fresh object is needed because a moved-from std::optional still counts as holding a value:
    // the next block would otherwise appear to have the old WITH or RETURN.
    block_ = QueryBlock{};
    where_names_.clear();
    bound_names_.clear();
    after_write_ = false;
    started_ = false;
    return {};
  }

  std::vector<QueryBlock> blocks_;
  QueryBlock block_;
  // The names the block's WHERE reads, and those its clauses bind so far.
  NameSet where_names_;
  // Path variables and UNWIND variables count as bound here, besides the names found in the
  // patterns.
  NameSet bound_names_;
  bool after_write_ = false;
  bool started_ = false;
};

// A grouping item that is a bare variable (possibly aliased to its own
// name): its name.
std::optional<std::string> plain_grouping_var(const ExprE& item) {
  // Accepts n and n AS n. The star names no single variable, and n AS m renames, so both give
  // nothing.
  if (const auto* var = std::get_if<VarE>(&item.node)) {
    if (var->name != "*") return var->name;
    return std::nullopt;
  }
  if (const auto* alias = std::get_if<AliasE>(&item.node)) {
    const auto* var = std::get_if<VarE>(&alias->expr->node);
    if (var != nullptr && var->name == alias->name) return var->name;
  }
  return std::nullopt;
}

// The named nodes of patterns made of named nodes only (no relationship, no
// path variable); nothing otherwise.
std::optional<NameSet> named_node_only(const std::vector<Pattern>& patterns) {
  // A set, so a node repeated across patterns, as in (a), (a), counts once. One anonymous node,
  // relationship or path variable rejects the whole list.
  NameSet names;
  for (const Pattern& pattern : patterns) {
    if (pattern.var) return std::nullopt;
    for (const PatternElement& element : pattern.pattern) {
      const auto* node = std::get_if<NodePattern>(&element.node);
      if (node == nullptr || !node->var) return std::nullopt;
      names.insert(*node->var);
    }
  }
  return names;
}

// MATCH ... OPTIONAL MATCH ... WITH <grouping>, <aggregates> followed by a
// RETURN with a LIMIT: the LIMIT goes on the groups before the OPTIONAL
// MATCH. Only sound when every MATCH row is its own group: the patterns are
// named nodes only and the grouping items are exactly those names.
std::optional<std::pair<QueryBlock, QueryBlock>> push_limit_below(const QueryBlock& b, const QueryBlock& c) {
  // MATCH (n) OPTIONAL MATCH (n)-->(m) WITH n, count(m) AS c RETURN n, c LIMIT 10 becomes MATCH
  // (n) WITH n LIMIT 10, then OPTIONAL MATCH (n)-->(m) WITH n, count(m) AS c, with the RETURN
  // block left as it was. The inputs are not changed; the result holds copies.
  if (b.patterns.empty() || b.optional_matches.empty() || !b.writes.empty() || b.return_clause) return std::nullopt;
  if (!b.with_clause) return std::nullopt;
  const With& with = *b.with_clause;
  // Each of these acts on the finished groups. With WHERE c > 0, for example, ten groups picked
  // early could shrink to fewer than ten after the test, although others would have qualified.
  if (with.distinct || with.where_ || !with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  if (!c.patterns.empty() || !c.optional_matches.empty() || !c.unwinds.empty() || !c.writes.empty() ||
      c.with_clause || !c.return_clause) {
    return std::nullopt;
  }
  const Return& ret = *c.return_clause;
  // DISTINCT and ORDER BY need every group before rows can be picked, and a SKIP would need its
  // rows on top of the limit. Without them, any ten groups are a valid answer to LIMIT 10.
  if (ret.distinct || !ret.order_by.empty() || ret.skip || !ret.limit) return std::nullopt;

  std::vector<ExprE> grouping;
  for (const ExprE& item : with.exprs) {
    if (!expr_has_aggregate_call(item)) grouping.push_back(item);
  }
  // No grouping item means one global group, and no aggregate means there is nothing to gain from
  // limiting groups first.
  if (grouping.empty() || grouping.size() == with.exprs.size()) return std::nullopt;

  NameSet grouping_vars;
  for (const ExprE& item : grouping) {
    if (auto name = plain_grouping_var(item)) grouping_vars.insert(std::move(*name));
  }
  const NameSet matched = pattern_var_names(b.patterns);
  for (const OptionalMatchPart& part : b.optional_matches) {
    for (const std::string& name : pattern_var_names(part.patterns)) {
      // A name shared by both kinds of match has to pass through the new WITH, or the second block
      // would bind it afresh.
      if (matched.contains(name) && !grouping_vars.contains(name)) return std::nullopt;
    }
  }
  std::optional<NameSet> nodes = named_node_only(b.patterns);
  // The size comparison catches grouping items that are not plain variables, such as n.age, and
  // duplicates. The set comparison catches MATCH (a), (b) grouped by a alone, where several rows
  // fall into one group and a row limit would cut it short.
  if (!nodes || grouping_vars.size() != grouping.size() || grouping_vars != *nodes) return std::nullopt;

  QueryBlock b1;
  b1.patterns = b.patterns;
  b1.unwinds = b.unwinds;
  b1.where_ = b.where_;
  // The new WITH carries a copy of the RETURN's LIMIT and no DISTINCT, WHERE, ORDER BY or SKIP.
  // The grouping list is moved away here, so the checks on it have to come earlier.
  b1.with_clause = With{std::move(grouping), false, std::nullopt, {}, std::nullopt, ret.limit};
  QueryBlock b2;
  b2.optional_matches = b.optional_matches;
  b2.with_clause = with;
  return std::pair{std::move(b1), std::move(b2)};
}

// A WITH fused into the RETURN-only block after it, only where block
// lowering will fold the two into one projection.
bool can_fuse(const QueryBlock& b, const QueryBlock& c) {
  if (!b.with_clause || b.return_clause) return false;
  if (!c.return_clause || c.with_clause || !c.patterns.empty() || !c.optional_matches.empty() ||
      !c.unwinds.empty() || !c.writes.empty()) {
    return false;
  }
  const With& with = *b.with_clause;
  const Return& ret = *c.return_clause;
  // Both change which rows reach the RETURN, which a single projection could not express.
  if (with.distinct || with.where_) return false;
  AliasMap aliases;
  NameSet projected;
  for (const ExprE& item : with.exprs) {
    if (expr_has_aggregate_call(item)) return false;
    if (const auto* alias = std::get_if<AliasE>(&item.node)) {
      aliases.insert_or_assign(alias->name, *alias->expr);
      projected.insert(alias->name);
    } else if (const auto* var = std::get_if<VarE>(&item.node); var != nullptr && var->name != "*") {
      projected.insert(var->name);
    }
  }
  // A WITH of bare variables only, such as WITH n, is left alone.
  if (aliases.empty()) return false;
  for (const auto& [name, expr] : aliases) {
    // Refuses items like a + 1 AS a, where the name means one thing before the WITH and another
    // after it.
    if (expr_mentions_name(expr, name)) return false;
  }
  NameSet free;
  for (const ExprE& item : ret.exprs) {
    if (!collect_free_names(item, free, {})) return false;
  }
  for (const OrderBy& key : ret.order_by) {
    if (!collect_free_names(key.expr, free, {})) return false;
  }
  for (const std::string& name : free) {
    // A name the WITH does not project is out of scope in the RETURN. In MATCH (n)-->(m) WITH n.x
    // AS x RETURN m, fusing would let m reach the MATCH's variable. Names that come in through a
    // star are not in projected, so they also prevent the fusion.
    if (!projected.contains(name)) return false;
  }
  NameSet alias_names;
  for (const auto& [name, expr] : aliases) alias_names.insert(name);
  for (const OrderBy& key : ret.order_by) {
    for (const std::string& name : alias_names) {
      if (expr_mentions_name(key.expr, name)) return false;
    }
  }
  for (const ExprE& item : ret.exprs) {
    if (expr_mentions_name_nested(item, alias_names, true)) return false;
  }
  // Block lowering keeps the two apart in these cases; fusing here would
  // lose the WITH's SKIP, LIMIT or ORDER BY.
  if ((with.skip || with.limit) && (ret.skip || ret.limit)) return false;
  if (!with.order_by.empty() && !ret.order_by.empty() && !same_order_keys(with.order_by, ret.order_by, aliases)) {
    return false;
  }
  return true;
}

}  // namespace

// where_ is not tested, because the splitter sets it only along with the patterns of a MATCH.
bool QueryBlock::empty() const {
  return patterns.empty() && optional_matches.empty() && unwinds.empty() && procedure_calls.empty() &&
         writes.empty() && !with_clause && !return_clause;
}

// Runs the splitter, then the two rewrites in separate passes. A refusal from the splitter is
// returned before either rewrite starts.
Result<std::vector<QueryBlock>, QueryError> split_statement_blocks(const std::vector<Clause>& clauses) {
  auto split = Splitter().split(clauses);
  if (!split) return split;
  std::vector<QueryBlock> blocks = std::move(*split);

  std::vector<QueryBlock> pushed;
  pushed.reserve(blocks.size() + 1);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i + 1 < blocks.size()) {
      if (auto halves = push_limit_below(blocks[i], blocks[i + 1])) {
        pushed.push_back(std::move(halves->first));
        pushed.push_back(std::move(halves->second));
        // Only the block at i was replaced. The RETURN block after it keeps its own LIMIT and is
        // copied over by the next round.
        continue;
      }
    }
    pushed.push_back(std::move(blocks[i]));
  }

  std::vector<QueryBlock> fused;
  fused.reserve(pushed.size());
  for (std::size_t i = 0; i < pushed.size(); ++i) {
    if (i + 1 < pushed.size() && can_fuse(pushed[i], pushed[i + 1])) {
      // The fused block is the one kind that leaves here with both a WITH and a RETURN set. The
      // RETURN has to be taken over before the block itself is moved.
      pushed[i].return_clause = std::move(pushed[i + 1].return_clause);
      fused.push_back(std::move(pushed[i]));
      // Skips the block whose RETURN was just consumed, in addition to the loop's own step.
      ++i;
      continue;
    }
    fused.push_back(std::move(pushed[i]));
  }
  return fused;
}

// RETURN and WITH count as reading, so CREATE (a) RETURN a is Mixed while CREATE (a) SET a.x = 1
// is WriteOnly. An empty list is ReadOnly.
ClauseAccess classify_clause_access(const std::vector<Clause>& clauses) {
  enum class Access { Read, Write, Both };
  bool reads = false;
  bool writes = false;
  for (const Clause& clause : clauses) {
    // There is no catch-all handler, so a clause type added to the variant fails to compile until
    // it is classified here.
    const Access access = std::visit(ql::Overloaded{
                                         [](const Match&) { return Access::Read; },
                                         [](const OptionalMatch&) { return Access::Read; },
                                         [](const MandatoryMatch&) { return Access::Read; },
                                         [](const With&) { return Access::Read; },
                                         [](const Return&) { return Access::Read; },
                                         [](const Unwind&) { return Access::Read; },
                                         [](const FulltextQueryNodes&) { return Access::Read; },
                                         [](const VectorQueryNodes&) { return Access::Read; },
                                         [](const Create&) { return Access::Write; },
                                         [](const Set&) { return Access::Write; },
                                         [](const Delete&) { return Access::Write; },
                                         [](const DetachDelete&) { return Access::Write; },
                                         [](const Merge&) { return Access::Both; },
                                     },
                                     clause.node);
    if (access == Access::Both) return ClauseAccess::Mixed;
    (access == Access::Write ? writes : reads) = true;
    if (reads && writes) return ClauseAccess::Mixed;
  }
  return writes ? ClauseAccess::WriteOnly : ClauseAccess::ReadOnly;
}

}  // namespace nuxo::core
