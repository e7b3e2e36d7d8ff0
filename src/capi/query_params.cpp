// Parameter-set handle and its value setters.

#include <cmath>

#include "capi/boundary.h"
#include "capi/handles.h"
#include "capi/text_args.h"
#include "core/query_param_json.h"
#include "nuxo.h"

namespace {

using nuxo::core::QueryParamValue;
using nuxo::capi::fail;

// The steps every setter ends in, once its value is built: handle, name,
// validation, store.
std::int32_t store_param(nuxo_query_params* params, NuxoTextView name, QueryParamValue value, char** err) {
  // A null handle is reported before a bad name, so a call with both faults gets NUXO_EARG. The
  // setters that convert their value first have already reported a bad value by this point.
  if (params == nullptr) return fail(err, NUXO_EARG, "null query params");
  auto checked = nuxo::capi::text_view_arg(name, "query parameter name");
  if (!checked) return fail(err, NUXO_EUTF, checked.error());
  // The two refusals differ in status: a name that text_view_arg rejects gives NUXO_EUTF, while
  // one refused by query_params_set gives NUXO_EARG.
  if (auto r = nuxo::core::query_params_set(params->params, *checked, std::move(value)); !r) {
    return fail(err, NUXO_EARG, r.error());
  }
  return NUXO_OK;
}

}  // namespace

extern "C" {

// There is no err argument here, so a failed allocation shows as a null handle. The catch keeps
// the exception from crossing into C.
NUXO_API nuxo_query_params* nuxo_query_params_new(void) {
  try {
    return new nuxo_query_params{};
  } catch (...) {
    return nullptr;
  }
}

// Null is accepted, as delete on a null pointer does nothing.
NUXO_API void nuxo_query_params_free(nuxo_query_params* params) { delete params; }

NUXO_API int32_t nuxo_query_params_set_null(nuxo_query_params* params, NuxoTextView name, char** err) {
  return nuxo::capi::guarded(err, [&] { return store_param(params, name, QueryParamValue::null(), err); });
}

// Any nonzero value stores true: 1, 2 and -1 are the same.
NUXO_API int32_t nuxo_query_params_set_bool(nuxo_query_params* params, NuxoTextView name, int32_t value,
                                            char** err) {
  return nuxo::capi::guarded(
      err, [&] { return store_param(params, name, QueryParamValue::boolean(value != 0), err); });
}

NUXO_API int32_t nuxo_query_params_set_i64(nuxo_query_params* params, NuxoTextView name, int64_t value,
                                           char** err) {
  return nuxo::capi::guarded(err, [&] { return store_param(params, name, QueryParamValue::integer(value), err); });
}

NUXO_API int32_t nuxo_query_params_set_f64(nuxo_query_params* params, NuxoTextView name, double value,
                                           char** err) {
  return nuxo::capi::guarded(err,
                             [&] { return store_param(params, name, QueryParamValue::floating(value), err); });
}

NUXO_API int32_t nuxo_query_params_set_text(nuxo_query_params* params, NuxoTextView name, NuxoTextView value,
                                            char** err) {
  return nuxo::capi::guarded(err, [&] {
    // The value is checked before the handle and the name, so bad text with a null handle reports
    // NUXO_EUTF.
    auto text = nuxo::capi::text_view_arg(value, "query parameter text value");
    if (!text) return fail(err, NUXO_EUTF, text.error());
    // The text is copied into an owned string, so the host may reuse its buffer once the call
    // returns.
    return store_param(params, name, QueryParamValue::string(std::string(*text)), err);
  });
}

NUXO_API int32_t nuxo_query_params_set_json(nuxo_query_params* params, NuxoTextView name, NuxoTextView value,
                                            char** err) {
  return nuxo::capi::guarded(err, [&] {
    // Null with length 0 passes as an empty text and is left to the JSON conversion to judge; null
    // with length 5 is refused here, before a view is built over it.
    if (value.ptr == nullptr && value.len != 0) {
      return fail(err, NUXO_EARG, "query parameter JSON value pointer is null with non-zero length");
    }
    std::string_view json =
        value.ptr == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(value.ptr), value.len);
    // Bytes that are not UTF-8 give NUXO_EUTF; valid text that does not convert gives NUXO_EARG.
    if (auto fault = nuxo::capi::utf8_fault(json)) return fail(err, NUXO_EUTF, *fault);
    auto converted = nuxo::core::query_param_from_json(json);
    if (!converted) return fail(err, NUXO_EARG, converted.error());
    return store_param(params, name, std::move(*converted), err);
  });
}

}  // extern "C"
