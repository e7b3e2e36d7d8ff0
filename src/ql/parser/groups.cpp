/*
 * Steps over bracket groups that rely on the group ids already attached to the punctuation tokens.
 * A parse in place takes the id from open_group and hands it to close_group, which accepts only
 * that group's closer. For a nested parse, take_group_contents jumps to the closer instead and
 * yields the range between. The delimiter steps that refuse a token leave the cursor where it was,
 * while list_comprehension_ahead and group_span only look.
 */
#include "ql/parser/groups.h"

#include "ql/parser/token_matchers.h"

namespace nuxo::ql::parser {
namespace {

TokenPseudoKind found_punct(const PunctInfo& found) {
  return TokenPseudoKind::of_punct(found.kind, found.source_char);
}

// Undoes a delimiter step and records its failure, made by `error()`, at the
// delimiter.
template <class MakeError>
void refuse_delimiter(Parser& p, Parser::Mark start, MakeError&& error) {
  // The delimiter was already taken, so the cursor must go back before the error is recorded. The
  // error is built only when the state records.
  p.rewind(start);
  if (p.errors().recording()) p.errors().add_alternative_error(start.pos, error());
}

}  // namespace

bool is_group_end(TokenRef token, std::uint32_t group_id) {
  const std::optional<PunctInfo> punct = token.punct();
  return punct && punct->role == GroupRole::Close && punct->group_id == group_id;
}

bool list_comprehension_ahead(const Parser& p) {
  const std::size_t at = p.pos();
  // The shortest match needs a token after "[", the name and IN; this also keeps the lookups below
  // inside the input.
  if (at + 3 >= p.size()) return false;
  const std::optional<PunctInfo> open = p.token(at).punct();
  if (!open || open->kind != PunctKind::LBracket || open->role != GroupRole::Open) return false;
  if (!p.token(at + 1).is_name() || !p.token(at + 2).is_keyword(KeywordId::In)) return false;
  const std::optional<std::size_t> end = p.group_end(open->group_id);
  if (!end) return false;
  for (std::size_t i = at + 3; i < *end; ++i) {
    const TokenRef t = p.token(i);
    if (t.is_punct(PunctKind::Bar)) return true;
    // WHERE after ".", ":" or "$" is a property key, a label or a parameter.
    if (t.is_keyword(KeywordId::Where)) {
      const TokenRef before = p.token(i - 1);
      if (!before.is_punct(PunctKind::Dot) && !before.is_punct(PunctKind::Colon) &&
          !before.is_punct(PunctKind::Dollar)) {
        return true;
      }
    }
    const std::optional<PunctInfo> punct = t.punct();
    if (punct && punct->role == GroupRole::Open) {
      const std::optional<std::size_t> close = p.group_end(punct->group_id);
      if (!close) return false;
      // Jumps to the nested closer, and the loop then steps past it. In [x IN [y IN l | y]] the
      // inner "[" is token 3 and its closer token 9, so the "|" at 7 is never seen and the answer
      // is false.
      i = *close;
    }
  }
  return false;
}

// The range excludes its end. With start 4 and the cursor at 5, a group closing at token 9 gives
// {4, 10}, a token that opens no group {4, 6}, and the end of the input {4, 5}.
TokenRange group_span(const Parser& p, std::size_t start) {
  const std::optional<TokenRef> opener = p.peek();
  const std::optional<PunctInfo> punct = opener ? opener->punct() : std::nullopt;
  std::optional<std::size_t> last;
  if (punct && punct->role == GroupRole::Open) last = p.group_end(punct->group_id);
  if (last) return {start, *last + 1};
  return {start, opener ? p.pos() + 1 : p.pos()};
}

std::optional<std::uint32_t> open_group(Parser& p, PunctKind opener) {
  const Parser::Mark start = p.mark();
  const std::optional<PunctInfo> found = expect_any_punct(p);
  if (!found) return std::nullopt;
  const TokenRange span{start.pos, start.pos + 1};
  // The kind is compared before the role, so the internal fault is left for a token of the right
  // kind that carries no opening role.
  if (!punct_kinds_equal(*found, opener, 0)) {
    refuse_delimiter(p, start, [&] { return pseudo_kind_error(found_punct(*found), span); });
    return std::nullopt;
  }
  if (found->role != GroupRole::Open) {
    refuse_delimiter(p, start, [] { return internal_parse_error(FrontEndError::PunctGroupDelimiterInfoMissing); });
    return std::nullopt;
  }
  return found->group_id;
}

bool close_group(Parser& p, PunctKind closer, std::uint32_t group_id) {
  const Parser::Mark start = p.mark();
  const std::optional<PunctInfo> found = expect_any_punct(p);
  if (!found) return false;
  const TokenRange span{start.pos, start.pos + 1};
  if (!punct_kinds_equal(*found, closer, 0)) {
    refuse_delimiter(p, start, [&] { return pseudo_kind_error(found_punct(*found), span); });
    return false;
  }
  if (found->role != GroupRole::Close) {
    refuse_delimiter(p, start, [] { return internal_parse_error(FrontEndError::PunctGroupDelimiterInfoMissing); });
    return false;
  }
  // Reached only by a true closer of the right kind, so a mismatch here means that it ends another
  // group.
  if (found->group_id != group_id) {
    refuse_delimiter(p, start, [&] {
      TokenPseudoKind expected = TokenPseudoKind::group_end(found->kind, group_id);
      expected.source_char = found->source_char;
      return pseudo_kind_error(expected, span);
    });
    return false;
  }
  return true;
}

std::optional<std::uint32_t> select_group_open(Parser& p, std::optional<PunctKind> opener) {
  return p.select([&](TokenRef t) -> std::optional<std::uint32_t> {
    const std::optional<PunctInfo> punct = t.punct();
    if (!punct || punct->role != GroupRole::Open || (opener && punct->kind != *opener)) return std::nullopt;
    return punct->group_id;
  });
}

// The cursor must stand just after the opener, since the contents start there; an empty group
// yields a range with equal ends.
std::optional<TokenRange> take_group_contents(Parser& p, std::uint32_t group_id) {
  const std::size_t start = p.pos();
  // Without a closer in this input the cursor goes to the end, where the step below fails and
  // records the error.
  const std::size_t end = p.group_end(group_id).value_or(p.size());
  p.seek(end);
  if (!p.next_if([&](TokenRef t) { return is_group_end(t, group_id); })) return std::nullopt;
  return TokenRange{start, end};
}

}  // namespace nuxo::ql::parser
