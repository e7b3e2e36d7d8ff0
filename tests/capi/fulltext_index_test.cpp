// Full-text indexes on a file database through the C API: creation, the
// sidecar directory, synchronisation after writes and commits, queries and
// their refusals, and the rebuild of a lost directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "capi/file_storage_test.h"

namespace nuxo::testing::capi {
namespace NUXO_FILE_LOCAL {

namespace fs = std::filesystem;

// Each test gets its own file database, writes to it in Cypher and then looks at the result from
// three sides: what a full-text query returns, what the SQL tables for the catalog and the queue
// hold, and which directories stand under the sidecar root. The fixture starts with no data and no
// index, so a test calls two_docs() or builds its own. The directory `6674` under the root is the
// one that belongs to index `ft`: it appears with the index and goes with its DROP.
class FulltextIndex : public FileStorageTest {
 protected:
  fs::path root() const { return path_ + ".nuxo-fts"; }
  // Gives one comma-joined row, such as `ONLINE,1,-`; the dash stands for a null failure message.
  // The name is pasted into the SQL text, so it must hold no single quote.
  std::string state(const std::string& name) {
    return sql("SELECT state, generation, ifnull(failure_message, '-') FROM nuxo_fulltext_index_catalog "
               "WHERE index_name = '" + name + "'");
  }
  // The titles a query finds, in hit order.
  std::string titles(const std::string& query, const std::string& index = "ft") {
    // Both arguments land inside single-quoted Cypher literals, so a single quote in either would
    // end the literal early. Several hits come back joined by `|`, and no hit gives an empty
    // string.
    const std::string call = "CALL db.index.fulltext.queryNodes('" + index + "', '" + query +
                             "') YIELD node, score RETURN node.title";
    return rows(call.c_str());
  }
  void two_docs() {
    // The nodes exist before the index does, so the tests that start here also rely on CREATE
    // FULLTEXT INDEX taking in rows already stored.
    ASSERT_EQ(run("CREATE (:Doc {title: 'hello world'}), (:Doc {title: 'goodbye moon'})"), "ok");
    ASSERT_EQ(run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "ok");
  }
};

TEST_F(FulltextIndex, QueriesFindTheIndexedTexts) {
  two_docs();
  EXPECT_EQ(state("ft"), "ONLINE,1,-");
  EXPECT_EQ(sql("SELECT entity_kind, labels_json, properties_json, analyzer, options_json "
                "FROM nuxo_fulltext_index_catalog"),
            "NODE,[\"Doc\"],[\"title\"],standard,{}");
  EXPECT_TRUE(fs::is_directory(root() / "6674"));
  EXPECT_EQ(titles("hello"), "hello world");
  // A field prefix limits the word to that property.
  EXPECT_EQ(titles("title:moon"), "goodbye moon");
  EXPECT_EQ(titles("nothing"), "");
  EXPECT_EQ(run("CREATE FULLTEXT INDEX ft FOR (n:Doc) ON EACH [n.title]"), "error: fulltext index 'ft' already exists");
  // IF NOT EXISTS goes by the name alone: this definition names another property, yet it is
  // accepted, and the searches below still find titles.
  EXPECT_EQ(run("CREATE FULLTEXT INDEX ft IF NOT EXISTS FOR (n:Doc) ON EACH [n.body]"), "ok");

  // Hits come best first; RETURN takes the score and the node, LIMIT cuts.
  ASSERT_EQ(run("CREATE (:Doc {title: 'hello hello hello'}), (:Doc {title: 'hello there, moon'})"), "ok");
  const std::string scores = rows("CALL db.index.fulltext.queryNodes('ft', 'hello') YIELD node, score RETURN score");
  // Starts above any real score, so the first hit passes the comparison.
  double previous = 1e300;
  int hits = 0;
  // Walks the scores joined by `|`. With `2.5|1.5` the first pass reads 0 to 3 and moves to 4; the
  // second finds no separator, takes the end as 7 and moves to 8, past the size, which ends the
  // loop. Equal neighbours are accepted.
  for (std::size_t at = 0; at < scores.size();) {
    std::size_t end = scores.find('|', at);
    if (end == std::string::npos) end = scores.size();
    const double score = std::stod(scores.substr(at, end - at));
    EXPECT_LE(score, previous) << scores;
    previous = score;
    ++hits;
    at = end + 1;
  }
  // Without this count an empty result would pass, since the loop would never run.
  EXPECT_EQ(hits, 3);
  EXPECT_EQ(rows("CALL db.index.fulltext.queryNodes('ft', 'hello') YIELD node RETURN node.title LIMIT 1"),
            "hello hello hello");
  // Here the limit is an option of the call, not a clause. The title holding both words ranks
  // first, so it is the one hit left.
  EXPECT_EQ(rows("CALL db.index.fulltext.queryNodes('ft', 'hello moon', {limit: 1}) YIELD node RETURN node.title"),
            "hello there, moon");
  EXPECT_EQ(json_rows("CALL db.index.fulltext.queryNodes('ft', 'goodbye') YIELD node RETURN node"),
            json_rows("MATCH (n:Doc {title: 'goodbye moon'}) RETURN n AS node"));
}

// Every kind of write reaches the sidecar once its statement commits.
// A call followed by other clauses drives a staged block.
TEST_F(FulltextIndex, ProcedureCallsDriveTheClausesAfterThem) {
  two_docs();
  // The search hits both documents, but only `goodbye moon` starts with `good`, so exactly one
  // Seen node is created.
  EXPECT_EQ(run("CALL db.index.fulltext.queryNodes('ft', 'hello OR moon') YIELD node, score "
                "WHERE node.title STARTS WITH 'good' AND score > 0 CREATE (:Seen {title: node.title})"),
            "ok");
  EXPECT_EQ(rows("MATCH (s:Seen) RETURN s.title"), "goodbye moon");
  EXPECT_EQ(rows("CALL db.index.fulltext.queryNodes('ft', 'hello') YIELD node MATCH (s:Seen) "
                 "RETURN node.title, s.title"),
            "hello world,goodbye moon");
  // The quote inside the query text is never closed. rfind with position 0 returns 0 only when the
  // message starts with the given text, which leaves the parser's own wording open.
  EXPECT_EQ(run("CALL db.index.fulltext.queryNodes('ft', '\"hello') YIELD node SET node.x = 1").rfind(
                "error: parse fulltext query: ", 0),
            0u);
  // The refused call must not have let its SET touch any node.
  EXPECT_EQ(rows("MATCH (n:Doc) WHERE n.x IS NOT NULL RETURN count(n)"), "0");
}

TEST_F(FulltextIndex, WritesFollowTheIndex) {
  two_docs();
  struct Case {
    const char* write;
    const char* query;
    const char* titles;
  };
  // The cases share one database and run in order, so they can't be rearranged: `goodbye sun`
  // exists only after the third write, and the last case expects `hello again` from the second.
  const Case cases[] = {
      {"MATCH (n:Doc {title: 'hello world'}) DETACH DELETE n", "hello", ""},
      {"CREATE (:Doc {title: 'hello again'})", "hello", "hello again"},
      {"MATCH (n:Doc {title: 'goodbye moon'}) SET n.title = 'goodbye sun'", "moon", ""},
      {"MATCH (n:Doc {title: 'goodbye sun'}) SET n:Extra", "sun", "goodbye sun"},
      // A node that lost the label is no longer covered.
      {"MATCH (n:Doc {title: 'goodbye sun'}) REMOVE n:Doc", "sun", ""},
      // Other labels and non-text values are never indexed.
      {"CREATE (:Other {title: 'hello other'}), (:Doc {title: 7})", "hello OR 7", "hello again"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.write), "ok") << c.write;
    EXPECT_EQ(titles(c.query), c.titles) << c.write;
    EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0") << c.write;
  }
  EXPECT_EQ(sql("SELECT state FROM nuxo_fulltext_index_catalog"), "ONLINE");
}

TEST_F(FulltextIndex, AllPropertiesAndSeveralLabels) {
  // The first node is covered through B, the second of its labels; the D node has a matching title
  // but must stay out of the results.
  ASSERT_EQ(run("CREATE (:A:B {title: 'alpha', n: 1}), (:D {title: 'alpha delta'})"), "ok");
  ASSERT_EQ(run("CREATE FULLTEXT INDEX every FOR (n:B) ON EACH [n.*]"), "ok");
  EXPECT_EQ(sql("SELECT properties_json FROM nuxo_fulltext_index_catalog"), "[\"*\"]");
  EXPECT_EQ(titles("alpha", "every"), "alpha");
  // A text property no node had at build time gets its own field by a rebuild.
  ASSERT_EQ(run("MATCH (n:B) SET n.body = 'bravo'"), "ok");
  EXPECT_EQ(titles("body:bravo", "every"), "alpha");
  EXPECT_EQ(titles("bravo", "every"), "alpha");
  // The word is in `body` only, so a search confined to `title` must miss it.
  EXPECT_EQ(titles("title:bravo", "every"), "");
}

TEST_F(FulltextIndex, RelationshipIndexes) {
  // Both notes contain `old`, so the single hit below shows that the LIKES relationship is not
  // indexed.
  ASSERT_EQ(run("CREATE (:P)-[:KNOWS {note: 'old friends'}]->(:P)-[:LIKES {note: 'old times'}]->(:P)"), "ok");
  ASSERT_EQ(run("CREATE FULLTEXT INDEX fr FOR ()-[r:KNOWS]-() ON EACH [r.note]"), "ok");
  EXPECT_EQ(rows("CALL db.index.fulltext.queryRelationships('fr', 'old') YIELD relationship RETURN relationship.note"),
            "old friends");
  // The same search must now come back empty, which shows that the old text left the index and not
  // just that new text was added.
  ASSERT_EQ(run("MATCH ()-[r:KNOWS]->() SET r.note = 'new friends'"), "ok");
  EXPECT_EQ(rows("CALL db.index.fulltext.queryRelationships('fr', 'old') YIELD relationship RETURN relationship.note"),
            "");
  EXPECT_EQ(run("CALL db.index.fulltext.queryNodes('fr', 'old') YIELD node RETURN node"),
            "error: fulltext index 'fr' indexes relationships, but this query expects a node index");
}

TEST_F(FulltextIndex, RefusedQueriesAndCommands) {
  two_docs();
  struct Case {
    const char* query;
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {"CALL db.index.fulltext.queryNodes('nope', 'hello') YIELD node RETURN node",
       "error: fulltext index 'nope' does not exist"},
      {"CALL db.index.fulltext.queryNodes('ft', '\"hello') YIELD node RETURN node", "error: parse fulltext query: "},
      {"CALL db.index.fulltext.queryNodes('ft', '(hello') YIELD node RETURN node", "error: parse fulltext query: "},
      {"CALL db.index.fulltext.queryNodes(1, 'hello') YIELD node RETURN node",
       "error: Invalid query: db.index.fulltext.queryNodes fulltext index name must be a string literal or bound "
       "string parameter"},
      {"CALL db.index.fulltext.queryNodes('ft', 5) YIELD node RETURN node",
       "error: Invalid query: db.index.fulltext.queryNodes fulltext query must be a string literal or bound string "
       "parameter"},
  };
  for (const Case& c : cases) {
    const std::string got = run(c.query);
    // Compares only as many characters as the expected text has, so a case may give just the start
    // of a message.
    EXPECT_EQ(got.substr(0, std::string(c.error).size()), c.error) << c.query << "\n" << got;
  }

  nuxo_db* memory = nullptr;
  ASSERT_EQ(nuxo_open(":memory:", &memory, nullptr), NUXO_OK);
  char* err = nullptr;
  EXPECT_NE(nuxo_run(memory, "CALL db.index.fulltext.queryNodes('ft', 'x') YIELD node RETURN node", &err), NUXO_OK);
  // The error taken straight from the API lacks the `error: ` prefix that run() results carry.
  EXPECT_EQ(take_error(err), "db.index.fulltext.queryNodes requires a file-backed database with a xapian sidecar");
  nuxo_close(memory);
}

// A lost directory is rebuilt at open, or by the first query of a handle
// that is already open.
TEST_F(FulltextIndex, LostSidecarsAreRebuilt) {
  two_docs();
  fs::remove_all(root() / "6674");
  reopen();
  // The rebuild raises the generation from 1 to 2.
  EXPECT_EQ(state("ft"), "ONLINE,2,-");
  EXPECT_EQ(titles("hello"), "hello world");

  fs::remove_all(root() / "6674");
  // This query is what triggers the rebuild on the open handle, so it has to come before the check
  // for generation 3.
  EXPECT_EQ(titles("moon"), "goodbye moon");
  EXPECT_EQ(state("ft"), "ONLINE,3,-");
  // A directory that is not an index is replaced too.
  fs::remove_all(root() / "6674");
  // The directory exists but is empty, so its presence alone can't count as a usable index.
  fs::create_directories(root() / "6674");
  reopen();
  EXPECT_EQ(titles("hello"), "hello world");
}

// Inside a host transaction the sidecar follows at COMMIT; a rollback
// leaves it as it was.
TEST_F(FulltextIndex, HostTransactionsSynchroniseAfterCommit) {
  two_docs();
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Doc {title: 'hello tx'})", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
  EXPECT_EQ(titles("tx"), "");

  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "CREATE (:Doc {title: 'hello tx'})", nullptr), NUXO_OK);
  // The new node is already queued inside the open transaction; the commit below brings the count
  // back to 0.
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "1");
  ASSERT_EQ(nuxo_tx_commit(tx, nullptr), NUXO_OK);
  EXPECT_EQ(titles("tx"), "hello tx");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0");
}

TEST_F(FulltextIndex, DropRemovesTheRowAndTheDirectory) {
  two_docs();
  nuxo_tx* tx = nullptr;
  ASSERT_EQ(nuxo_tx_begin(db_, &tx, nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_run(tx, "DROP INDEX ft", nullptr), NUXO_OK);
  ASSERT_EQ(nuxo_tx_rollback(tx, nullptr), NUXO_OK);
  // A rollback restores the catalog row but could not bring back deleted files, so the directory
  // may go only once the DROP commits.
  EXPECT_TRUE(fs::exists(root() / "6674")) << "a rolled-back DROP keeps its sidecar";
  EXPECT_EQ(titles("hello"), "hello world");

  ASSERT_EQ(run("DROP INDEX ft"), "ok");
  EXPECT_FALSE(fs::exists(root() / "6674"));
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_index_catalog"), "0");
  EXPECT_EQ(run("CALL db.index.fulltext.queryNodes('ft', 'hello') YIELD node RETURN node"),
            "error: fulltext index 'ft' does not exist");
  // No index left: writes queue nothing.
  ASSERT_EQ(run("CREATE (:Doc {title: 'hello'})"), "ok");
  EXPECT_EQ(sql("SELECT count(*) FROM nuxo_fulltext_dirty"), "0");
}

// A call's arguments are literals or parameters: one computed in the query
// is refused at start, at the argument.
TEST_F(FulltextIndex, QueryArgumentsAreLiteralsOrParameters) {
  two_docs();
  // Column 55 is where the argument `q` stands, after `WITH 'q' AS q ` (14 characters) and the
  // call up to `'ft', ` (40 more).
  EXPECT_EQ(run("WITH 'q' AS q CALL db.index.fulltext.queryNodes('ft', q) YIELD node RETURN node")
                .rfind("error: Error: a query text computed in the query is not supported: write a literal or pass a "
                       "parameter\n  ╭─[:1:55]", 0),
            0u);
  nuxo_query_params* params = nuxo_query_params_new();
  // The parameter is bound under its bare name, without the `$` the query writes.
  ASSERT_EQ(nuxo_query_params_set_text(params, text_view("q"), text_view("moon"), nullptr), NUXO_OK);
  NuxoExecOptions options{0, 0, params};
  EXPECT_EQ(rows("CALL db.index.fulltext.queryNodes('ft', $q) YIELD node RETURN node.title", &options),
            "goodbye moon");
  // The options hold a pointer to the parameters, so they are freed only after the query has run.
  nuxo_query_params_free(params);
}

}  // namespace
}  // namespace nuxo::testing::capi
