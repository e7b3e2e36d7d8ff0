#include "types/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "types/utf8_lossy.h"

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

// Every fault is found at its byte whatever run of ASCII comes before it:
// runs shorter and longer than a word, ending on and off its boundaries.
TEST(Utf8, FaultsAfterAsciiRunsOfEveryLength) {
  struct Case {
    std::string bad;
    std::size_t length;  // of the fault
    bool at_end;         // the fault needs the input to end there
  };
  const Case cases[] = {
      {"\x80", 1, false},          // continuation byte first
      {"\xC0\xAF", 1, false},      // never a lead byte
      {"\xE0\x80\x80", 1, false},  // overlong
      {"\xED\xA0\x80", 1, false},  // surrogate
      {"\xF4\x90\x80\x80", 1, false},  // above U+10FFFF
      {"\xE2\x82x", 2, false},     // cut short by ASCII
      {"\xF0\x9F\x98", 0, true},   // cut short by the end
      {"\xFF", 1, false},
  };
  for (const Case& c : cases) {
    for (std::size_t run = 0; run <= 25; ++run) {
      for (const std::string& before : {std::string(), std::string("\xC3\xA9")}) {
        const std::string head = before + std::string(run, 'a');
        const std::string text = head + c.bad + (c.at_end ? "" : std::string(run % 11, 'z'));
        const auto fault = first_utf8_fault(text);
        ASSERT_TRUE(fault.has_value()) << run << " " << ::testing::PrintToString(c.bad);
        EXPECT_EQ(fault->index, head.size()) << run;
        EXPECT_EQ(fault->length, c.length) << run;
      }
    }
  }
}

TEST(Utf8, WellFormedTextsOfEveryLength) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F", std::string(1, '\0')};
  std::string text;
  for (int i = 0; i < 64; ++i) {
    EXPECT_TRUE(is_valid_utf8(text)) << i;
    text += pieces[(i * 7) % 6];
    if (i % 3 == 0) text += std::string(static_cast<std::size_t>(i % 13), 'q');
  }
  EXPECT_EQ(utf8_lossy(std::string(17, 'a') + "\x80" + std::string(9, 'b')),
            std::string(17, 'a') + "\xEF\xBF\xBD" + std::string(9, 'b'));
}

}  // namespace NUXO_FILE_LOCAL
}  // namespace nuxo::types
