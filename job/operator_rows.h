// The operator table of the whole interpreter, handed to each interpreter
// when it is made: core::Interp ip(job::operatorTable()).
#pragma once

#include "core/operator_table.h"

namespace job {

const core::OperatorTable& operatorTable();

}  // namespace job
