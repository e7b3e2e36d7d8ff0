// The C boundary's error conversion and the consumable-handle slot.
#include "capi/boundary.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "capi/slot.h"

namespace nuxo::capi {
namespace NUXO_FILE_LOCAL {

std::string take_message(char* err) {
  std::string s = err != nullptr ? err : "<none>";
  nuxo_string_free(err);
  return s;
}

TEST(CapiBoundary, StoredMessages) {
  struct Case {
    std::string message;
    std::string stored;
  };
  // The explicit length 7 keeps the bytes after the NUL, where the bare literal would end at
  // "has". Such a message is replaced whole by "error", not cut short.
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("has\0nul", 7), "error"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char* err = nullptr;
    EXPECT_EQ(fail(&err, NUXO_EERR, c.message), NUXO_EERR);
    EXPECT_EQ(take_message(err), c.stored);
  }
  // No err: nothing is allocated (LeakSanitizer would report it).
  EXPECT_EQ(fail(nullptr, NUXO_EARG, "dropped"), NUXO_EARG);
}

TEST(CapiBoundary, ExceptionsBecomeEngineErrors) {
  char* err = nullptr;
  EXPECT_EQ(guarded(&err, []() -> std::int32_t { throw std::bad_alloc(); }), NUXO_EERR);
  EXPECT_EQ(take_message(err), "out of memory");
  // take_message freed the string through its own copy of the pointer, so err still dangles here.
  err = nullptr;
  EXPECT_EQ(guarded(&err, []() -> std::int32_t { throw std::runtime_error("x"); }), NUXO_EERR);
  EXPECT_EQ(take_message(err), "internal error: unexpected exception");
  // An int is no std::exception, so this needs a catch-all, and with a null err only the status
  // reports it.
  EXPECT_EQ(guarded(nullptr, []() -> std::int32_t { throw 1; }), NUXO_EERR);
}

TEST(CapiBoundary, HandedOutStringsDropNulBytes) {
  // Length 4 counts both NULs, the inner and the trailing one.
  char* s = handout_string(std::string("a\0b\0", 4));
  EXPECT_STREQ(s, "ab");
  nuxo_string_free(s);
}

TEST(CapiSlot, TakenOnceThenReportedAsConsumed) {
  Slot<std::string> slot(std::string("tx"));
  ASSERT_NE(slot.get(), nullptr);
  auto first = slot.take();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "tx");
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_FALSE(slot.take().has_value());
}

}  // namespace
}  // namespace nuxo::capi
