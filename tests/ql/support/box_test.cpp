#include "ql/support/box.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nuxo::ql {
namespace NUXO_FILE_LOCAL {

// A node that counts its destructions and owns children of its own kind.
struct Counted {
  explicit Counted(int* d) : destroyed(d) {}
  Counted(Counted&& o) noexcept : destroyed(std::exchange(o.destroyed, nullptr)), children(std::move(o.children)) {}
  ~Counted() {
    if (destroyed != nullptr) ++*destroyed;
  }
  int* destroyed;
  std::vector<Box<Counted>> children;
};

TEST(Box, FreesEveryNodeOfABranchingTree) {
  int destroyed = 0;
  {
    Box<Counted> root = box(Counted(&destroyed));
    std::vector<Counted*> level{&*root};
    for (int depth = 0; depth < 6; ++depth) {  // three children per node
      std::vector<Counted*> next;
      for (Counted* n : level) {
        for (int i = 0; i < 3; ++i) {
          n->children.push_back(box(Counted(&destroyed)));
          next.push_back(&*n->children.back());
        }
      }
      level = std::move(next);
    }
  }
  EXPECT_EQ(destroyed, 1 + 3 + 9 + 27 + 81 + 243 + 729);
}

TEST(Box, MoveAssignmentFreesTheOldValue) {
  int destroyed = 0;
  Box<Counted> a = box(Counted(&destroyed));
  Box<Counted> b = box(Counted(&destroyed));
  a = std::move(b);
  EXPECT_EQ(destroyed, 1);
}

TEST(Box, CopiesAreDeepAndIndependent) {
  Box<std::vector<Box<std::string>>> a = std::vector<Box<std::string>>{};
  a->push_back(std::string("x"));
  Box<std::vector<Box<std::string>>> b = a;
  *(*b)[0] = "y";
  EXPECT_EQ(*(*a)[0], "x");
  b = a;
  EXPECT_EQ(a, b);
  Box<std::string> moved = std::string("m");
  Box<std::string> target = std::move(moved);
  EXPECT_FALSE(moved);
  Box<std::string> copy_of_moved = moved;  // a moved-from box copies as moved-from
  EXPECT_FALSE(copy_of_moved);
}

TEST(Box, ComparesValuesNotAddresses) {
  EXPECT_EQ(box(std::string("a")), box(std::string("a")));
  EXPECT_NE(box(std::string("a")), box(std::string("b")));
  Box<std::string> moved = box(std::string("x"));
  Box<std::string> target = std::move(moved);
  EXPECT_FALSE(moved == target);  // a moved-from box equals only another moved-from box
}

// A destructor that builds and drops boxes while a free is in progress: the
// nested boxes are deferred and still freed before the outer free returns.
struct Reentrant {
  explicit Reentrant(int* f) : freed(f) {}
  Reentrant(Reentrant&& o) noexcept : freed(std::exchange(o.freed, nullptr)) {}
  ~Reentrant() {
    if (freed == nullptr) return;
    Box<std::unique_ptr<int>> scratch = box(std::make_unique<int>(7));
    ++*freed;
  }
  int* freed;
};

TEST(Box, DestructorsMayCreateBoxesWhileFreeing) {
  int freed = 0;
  { Box<Reentrant> b = box(Reentrant(&freed)); }
  EXPECT_EQ(freed, 1);  // and no leak: the scratch box was drained too
}

}  // namespace
}  // namespace nuxo::ql
