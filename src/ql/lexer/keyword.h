/*
 * Gives each reserved word a fixed number and declares the conversions between number and
 * spelling. The enum, kKeywordCount and the word array behind keyword_text describe one list and
 * have to change together. Lookup goes from text to id through keyword_from_upper, which doesn't
 * change case itself: a caller must upper-case the word first, or "match" finds nothing where
 * "MATCH" gives Match. An empty optional means that the word isn't reserved.
 */
#pragma once
// Reserved words of the query language. A KeywordId is the word's position in
// the fixed list below; the numbers are shared with the grammar and must not
// change. The list is alphabetical except where the order was fixed otherwise
// (ALLSHORTESTPATHS before ALL, COPY before CONTINUE, ...).

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuxo::ql {

// The values run from 0 to 260 without gaps, which lets them serve directly as array indexes.
// Numeric order is not a sorted order: Drop comes before Do, Enable before Element, Options before
// Option. A binary search by text over the ids would therefore miss words. The capital initial
// also keeps names such as And, Delete and True apart from the C++ keywords.
enum class KeywordId : std::uint16_t {
  Access = 0, Active = 1, Add = 2, Admin = 3, Administrator = 4, Alias = 5, Aliases = 6,
  Allshortestpaths = 7, All = 8, Alter = 9, And = 10, Any = 11, Array = 12, As = 13, Asc = 14,
  Ascending = 15, Assign = 16, At = 17, Auth = 18, Bindings = 19, Bool = 20, Boolean = 21, Boosted = 22,
  Both = 23, Break = 24, Built = 25, By = 26, Call = 27, Cascade = 28, Case = 29, Change = 30, Cidr = 31,
  Collect = 32, Command = 33, Commands = 34, Composite = 35, Concurrent = 36, Constraint = 37,
  Constraints = 38, Contains = 39, Copy = 40, Continue = 41, Count = 42, Create = 43, Csv = 44, Current = 45,
  Data = 46, Database = 47, Databases = 48, Date = 49, Datetime = 50, Dbms = 51, Deallocate = 52,
  Default = 53, Defined = 54, Delete = 55, Deny = 56, Desc = 57, Descending = 58, Destroy = 59, Detach = 60,
  Different = 61, Distinct = 62, Driver = 63, Drop = 64, Do = 65, Dryrun = 66, Dump = 67, Duration = 68,
  Each = 69, Edge = 70, Enable = 71, Element = 72, Elements = 73, Else = 74, Encrypted = 75, End = 76,
  Ends = 77, Executable = 78, Execute = 79, Exist = 80, Existence = 81, Exists = 82, Error = 83, Fail = 84,
  False = 85, Fieldterminator = 86, Finish = 87, Float = 88, For = 89, Foreach = 90, From = 91,
  Fulltext = 92, Function = 93, Functions = 94, Grant = 95, Graph = 96, Graphs = 97, Group = 98, Groups = 99,
  Headers = 100, Home = 101, Id = 102, If = 103, Impersonate = 104, Immutable = 105, In = 106, Index = 107,
  Indexes = 108, Inf = 109, Infinity = 110, Insert = 111, Int = 112, Integer = 113, Is = 114, Join = 115,
  Key = 116, Label = 117, Labels = 118, Leading = 119, Limit = 120, List = 121, Load = 122, Local = 123,
  Lookup = 124, Management = 125, Map = 126, Mandatory = 127, Match = 128, Merge = 129, Name = 130,
  Names = 131, Nan = 132, Nfc = 133, Nfkc = 134, Nfkd = 135, New = 136, Node = 137, Nodetach = 138,
  Nodes = 139, None = 140, Normalize = 141, Normalized = 142, Not = 143, Nothing = 144, Nowait = 145,
  Null = 146, Of = 147, Offset = 148, On = 149, Only = 150, Optional = 151, Options = 152, Option = 153,
  Or = 154, Order = 155, Password = 156, Passwords = 157, Path = 158, Paths = 159, Plaintext = 160,
  Point = 161, Populated = 162, Primary = 163, Primaries = 164, Privilege = 165, Privileges = 166,
  Procedure = 167, Procedures = 168, Properties = 169, Property = 170, Provider = 171, Providers = 172,
  Range = 173, Read = 174, Reallocate = 175, Reduce = 176, Rename = 177, Rel = 178, Relationship = 179,
  Relationships = 180, Remove = 181, Repeatable = 182, Replace = 183, Report = 184, Require = 185,
  Required = 186, Restrict = 187, Return = 188, Revoke = 189, Role = 190, Roles = 191, Row = 192, Rows = 193,
  Scalar = 194, Scan = 195, Sec = 196, Second = 197, Secondary = 198, Secondaries = 199, Seconds = 200,
  Seek = 201, Server = 202, Servers = 203, Set = 204, Setting = 205, Settings = 206, Shortestpath = 207,
  Shortest = 208, Show = 209, Signed = 210, Single = 211, Skip = 212, Start = 213, Starts = 214,
  Status = 215, Stop = 216, String = 217, Supported = 218, Suspend = 219, Target = 220, Terminate = 221,
  Text = 222, Then = 223, Time = 224, Timestamp = 225, Timezone = 226, To = 227, Topology = 228,
  Trailing = 229, Transaction = 230, Transactions = 231, Traverse = 232, Trim = 233, True = 234, Type = 235,
  Typed = 236, Types = 237, Union = 238, Unique = 239, Uniqueness = 240, Unwind = 241, Url = 242, Use = 243,
  User = 244, Users = 245, Using = 246, Value = 247, Varchar = 248, Vector = 249, Vertex = 250, Wait = 251,
  // Write, at 256, is the first id that no longer fits in one byte, so storing ids in eight bits
  // would turn it into 0, which is Access.
  When = 252, Where = 253, With = 254, Without = 255, Write = 256, Xor = 257, Yield = 258, Zone = 259,
  Zoned = 260,
};

// One more than the last id, Zoned at 260, and also the size of the word array. Too many words for
// this count fail to compile, but too few do not: the array would end in empty strings, the
// shortest length would drop to 0, and an empty word could then be found as a keyword.
inline constexpr int kKeywordCount = 261;

// The word in upper case, e.g. "MATCH".
std::string_view keyword_text(KeywordId id);

// Looks up an already upper-cased word; exact, case-sensitive comparison.
std::optional<KeywordId> keyword_from_upper(std::string_view upper);

}  // namespace nuxo::ql
