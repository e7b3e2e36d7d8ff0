#pragma once
// Error texts of the dictionary ensure steps.

#include <string>
#include <string_view>

namespace nuxo::core {

std::string msg_unresolved_label_id(std::string_view label);
std::string msg_unresolved_property_key_id(std::string_view key);
std::string msg_unresolved_endpoint_filter_key(std::string_view key);
std::string msg_index_meta_load_failed(std::string_view sqlite_text);

}  // namespace nuxo::core
