/*
 * Checks that a PropertyValue reports the right kind, that the ref made from it points into its
 * payload, and that copying a nested list leaves the two copies independent. Two of the tests draw
 * on one shared list of sample values and address its entries by index, because the position of an
 * entry is expected to equal its kind number. Reordering that list therefore breaks both tests.
 */
#include "types/property_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuxo::types {
namespace NUXO_FILE_LOCAL {

std::vector<PropertyValue> one_of_each_kind() {
  return {
      PropertyValue(),
      PropertyValue(true),
      PropertyValue(std::int64_t{7}),
      PropertyValue(2.5),
      PropertyValue(std::string("text")),
      PropertyValue(DateValue{}),
      PropertyValue(LocalTimeValue{}),
      PropertyValue(ZonedTimeValue{}),
      PropertyValue(LocalDateTimeValue{}),
      PropertyValue(ZonedDateTimeValue{}),
      PropertyValue(DurationValue{}),
      PropertyValue(PointValue{4326, Xy{1, 2}}),
      PropertyValue(GeometryValue{0, SpatialShape(LineStringValue{})}),
      PropertyValue(GeographyValue{4326, SpatialShape(SpatialPosition(Xy{0, 0}))}),
      PropertyValue(ListValue(ListValue::Int64s{1, std::nullopt})),
      PropertyValue(VectorValue{VectorCoordType::I8, std::vector<std::int8_t>{1}}),
      PropertyValue(ByteString{0xde, 0xad}),
  };
}

TEST(PropertyValue, KindNumbersFollowTheKindTable) {
  const auto values = one_of_each_kind();
  ASSERT_EQ(values.size(), 17u);
  // The owned value and its ref must agree on numbering, so both are compared with the same index.
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(values[i].kind()), i);
    EXPECT_EQ(static_cast<std::size_t>(property_value_ref(values[i]).kind()), i);
  }
  // The loop compares numbers alone. These two lines tie 10 and 16 to enumerator names, so a
  // renamed or swapped enumerator shows up.
  EXPECT_EQ(values[10].kind(), PropertyKind::Duration);
  EXPECT_EQ(values[16].kind(), PropertyKind::Bytes);
}

TEST(PropertyValue, PlainLiteralsPickTheNaturalKind) {
  // A string literal must not decay to Bool, nor an int to Float.
  EXPECT_EQ(PropertyValue("abc").kind(), PropertyKind::String);
  EXPECT_EQ(PropertyValue(3).kind(), PropertyKind::Integer);
  EXPECT_EQ(PropertyValue(1.5f).kind(), PropertyKind::Float);
  EXPECT_EQ(PropertyValue(false).kind(), PropertyKind::Bool);
  // The inner list type converts directly, without being wrapped in a ListValue first.
  EXPECT_EQ(PropertyValue(ListValue::Generic{}).kind(), PropertyKind::List);
}

TEST(PropertyValue, RefBorrowsThePayload) {
  const auto values = one_of_each_kind();
  EXPECT_EQ(std::get<bool>(property_value_ref(values[1])), true);
  EXPECT_EQ(std::get<std::int64_t>(property_value_ref(values[2])), 7);
  EXPECT_EQ(std::get<double>(property_value_ref(values[3])), 2.5);
  std::string_view text = std::get<std::string_view>(property_value_ref(values[4]));
  // Comparing addresses proves the borrow; comparing the text would also pass if the ref had made
  // a copy.
  EXPECT_EQ(text.data(), std::get<std::string>(values[4]).data());
  EXPECT_EQ(std::get<const ListValue*>(property_value_ref(values[14])), &std::get<ListValue>(values[14]));
  auto bytes = std::get<std::span<const std::uint8_t>>(property_value_ref(values[16]));
  EXPECT_EQ(bytes.data(), std::get<ByteString>(values[16]).data());
  EXPECT_EQ(bytes.size(), 2u);
}

TEST(PropertyValue, CopiesNestedListsDeeply) {
  PropertyValue inner = ListValue(ListValue::Strings{"a", std::nullopt});
  PropertyValue outer = ListValue(ListValue::Generic{std::int64_t{1}, inner});
  PropertyValue copy = outer;
  EXPECT_EQ(copy, outer);
  // Index 1 is the inner list, reached through the copy. The reference stays bound to that
  // element, so the write below alters the copy in place.
  auto& nested = std::get<ListValue>(std::get<ListValue::Generic>(std::get<ListValue>(copy))[1]);
  std::get<ListValue::Strings>(nested)[0] = "changed";
  // This fails if both outer lists share one inner list, since "changed" would then appear in
  // both.
  EXPECT_NE(copy, outer);
  EXPECT_EQ(std::get<ListValue>(outer).shape(), ListShape::Generic);
  EXPECT_EQ(nested.shape(), ListShape::String);
  // The null element counts towards the size.
  EXPECT_EQ(nested.size(), 2u);
}

}  // namespace
}  // namespace nuxo::types
