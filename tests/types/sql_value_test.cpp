/*
 * Checks that a ref made from a SqlValue reports its storage class and points at the bytes the
 * value owns, so the value must outlive the ref.
 */
#include "types/sql_value.h"

#include <gtest/gtest.h>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

TEST(SqlValue, ViewsBorrowTheOwnedBytes) {
  const SqlValue text = std::string("abc");
  const SqlValue blob = std::vector<std::uint8_t>{1, 2};
  const SqlValueRef text_ref = sql_value_ref(text);
  // Cloning copies the view and not the bytes: the address check below still finds the original
  // buffer.
  const SqlValueRef blob_ref = clone_value_ref(sql_value_ref(blob));
  EXPECT_EQ(text_ref.storage_class(), SqlStorageClass::Text);
  EXPECT_EQ(std::get<std::string_view>(text_ref).data(), std::get<std::string>(text).data());
  EXPECT_EQ(blob_ref.storage_class(), SqlStorageClass::Blob);
  EXPECT_EQ(std::get<std::span<const std::uint8_t>>(blob_ref).data(), std::get<std::vector<std::uint8_t>>(blob).data());
  // The temporary lives until the end of the statement, long enough for the ref to be read.
  EXPECT_EQ(sql_value_ref(SqlValue()).storage_class(), SqlStorageClass::Null);
  EXPECT_EQ(std::get<std::int64_t>(sql_value_ref(SqlValue(std::int64_t{5}))), 5);
  EXPECT_EQ(std::get<double>(sql_value_ref(SqlValue(0.5))), 0.5);
}

}  // namespace
}  // namespace nuxo::types
