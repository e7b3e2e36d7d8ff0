#pragma once
// The IR's literal values are the analysed expressions' literals: a constant
// moves from `ValueE` into the IR unchanged.

#include "ql/analyzer/prim_value.h"

namespace nuxo::core {

using ql::analyzer::BoolListV;
using ql::analyzer::BoolV;
using ql::analyzer::FloatListV;
using ql::analyzer::FloatV;
using ql::analyzer::IntListV;
using ql::analyzer::IntV;
using ql::analyzer::MixedListV;
using ql::analyzer::NullV;
using ql::analyzer::PrimV;
using ql::analyzer::StringListV;
using ql::analyzer::StringV;

}  // namespace nuxo::core
