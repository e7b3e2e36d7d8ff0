// The keys a script reads from a row-map parameter, as a JSON array.

#include <string>

#include "capi/boundary.h"
#include "capi/text_args.h"
#include "core/row_map_columns.h"
#include "nuxo.h"
#include "types/json_writer.h"

extern "C" {

NUXO_API int32_t nuxo_query_param_row_map_required_columns(NuxoTextView cypher, NuxoTextView param_name,
                                                           char** out_json, char** err) {
  using nuxo::capi::fail;
  return nuxo::capi::guarded(err, [&] {
    if (out_json == nullptr) return fail(err, NUXO_EARG, "out_json is null");
    *out_json = nullptr;
    // From here on *out_json is null, so a host that reads it after a failed call finds null and
    // not a stale pointer.
    auto script = nuxo::capi::text_view_arg(cypher, "openCypher");
    if (!script) return fail(err, NUXO_EUTF, script.error());
    auto name = nuxo::capi::text_view_arg(param_name, "query parameter name");
    if (!name) return fail(err, NUXO_EUTF, name.error());
    auto keys = nuxo::core::required_row_map_columns(*script, *name);
    if (!keys) return nuxo::capi::engine_error(err, nuxo::core::query_error_to_text(keys.error()));
    // No key list is still a success: *out_json stays null. A list that is present but empty gives
    // "[]" instead, so the host can tell the two apart.
    if (!*keys) return NUXO_OK;
    std::string json = "[";
    for (const auto& key : **keys) {
      // A size of 1 means the opening bracket stands alone, so the first key gets no comma: keys a
      // and b give ["a","b"].
      if (json.size() > 1) json += ',';
      if (auto ok = nuxo::types::write_json_string(json, key); !ok) return fail(err, NUXO_EERR, "key is not valid text");
    }
    json += ']';
    // The host gets its own copy, since json ends with this scope.
    char* out = nuxo::capi::handout_string(json);
    if (out == nullptr) return fail(err, NUXO_EERR, "out of memory");
    *out_json = out;
    return NUXO_OK;
  });
}

}  // extern "C"
