#include "ql/support/segmented_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

struct Record {
  std::uint64_t a;
  std::uint32_t b;
  friend bool operator==(const Record&, const Record&) = default;
};

TEST(SegmentedTable, ElementsStayWhereTheyWereWritten) {
  SegmentedTable<Record> t;
  EXPECT_EQ(t.capacity(), 0u);
  const Record* first = nullptr;
  for (std::uint32_t i = 0; i < 100'000; ++i) {
    t.push_back({i * 3ull, i});
    if (i == 0) first = &t[0];
  }
  ASSERT_EQ(t.size(), 100'000u);
  EXPECT_EQ(&t[0], first);  // appending never moves an element
  for (std::uint32_t i = 0; i < 100'000; ++i) {
    ASSERT_EQ(t[i], (Record{i * 3ull, i})) << i;
  }
  EXPECT_LE(t.capacity(), 2 * t.size());
  t[5].b = 7;
  EXPECT_EQ(t[5].b, 7u);
}

TEST(SegmentedTable, MovesAndCompares) {
  SegmentedTable<Record> a;
  SegmentedTable<Record> b;
  for (std::uint32_t i = 0; i < 300; ++i) {
    a.push_back({i, i});
    b.push_back({i, i});
  }
  EXPECT_EQ(a, b);
  b[299].a = 0;
  EXPECT_NE(a, b);
  SegmentedTable<Record> c = std::move(a);
  EXPECT_EQ(c.size(), 300u);
  EXPECT_EQ(a.size(), 0u);  // NOLINT: a moved-from table is empty
  a = std::move(c);
  EXPECT_EQ(a.size(), 300u);
  EXPECT_EQ(a[299], (Record{299, 299}));
}

// A table built after another on the same thread writes into the memory the
// first one used; a thread's spare segments go when it exits (the leak
// checker would report them otherwise).
TEST(SegmentedTable, SegmentsAreReusedOnTheirThread) {
  std::thread worker([] {
    const Record* before = nullptr;
    {
      SegmentedTable<Record> t;
      for (std::uint32_t i = 0; i < 5'000; ++i) t.push_back({i, i});
      before = &t[4'999];
    }
    SegmentedTable<Record> again;
    for (std::uint32_t i = 0; i < 5'000; ++i) again.push_back({i, 0});
    EXPECT_EQ(&again[4'999], before);
  });
  worker.join();
}

}  // namespace
}  // namespace nuxo::ql
