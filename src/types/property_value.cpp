/*
 * Turns owned property values into borrowed views and counts list elements, in both cases by
 * visiting the active alternative.
 */
#include "types/property_value.h"

namespace nuxo::types {

std::size_t ListValue::size() const {
  return std::visit([](const auto& items) { return items.size(); }, static_cast<const ListVariant&>(*this));
}

PropertyValueRef property_value_ref(const PropertyValue& value) {
  return std::visit(
      [](const auto& payload) -> PropertyValueRef {
        using T = std::decay_t<decltype(payload)>;
        // Naming the alternative by type rules out a conversion between bool, integer and double,
        // so the view keeps the owner's kind number.
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return PropertyValueRef(std::in_place_type<T>, payload);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return PropertyValueRef(std::string_view(payload));
        } else if constexpr (std::is_same_v<T, ByteString>) {
          return PropertyValueRef(std::span<const std::uint8_t>(payload));
        } else {
          // The pointer aims into `value` itself, so a view of a temporary dangles.
          return PropertyValueRef(&payload);
        }
      },
      static_cast<const PropertyVariant&>(value));
}

}  // namespace nuxo::types
