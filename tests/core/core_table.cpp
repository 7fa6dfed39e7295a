#include "tests/core/core_table.h"

#include "core/errors.h"
#include "core/operator_rows.h"
#include "core/ops.h"
#include "core/save.h"

namespace core {
namespace {

using namespace rows;

// The groups in their fixed order, with only the core's rows in them.
constexpr OperatorRow kCoreRows[] = {
#include "core/operator_rows_systemdict.inc"
    end(),  // systemdict
#include "core/files_statusdict_rows.inc"
    end(),  // statusdict
    end(),  // userdict
#include "core/operator_rows_errordict.inc"
    end(),  // errordict
    end(),  // serverdict
    end(),  // pagedict
    end(),  // $idleTimeDict
    end(),  // execdict
#include "core/operator_rows_error_dollar.inc"
    end(),  // $error
    end(),  // internal_dict
};

}  // namespace
}  // namespace core

const core::OperatorTable& coreOperatorTable() {
  static const core::OperatorTable table(core::kCoreRows);
  return table;
}
