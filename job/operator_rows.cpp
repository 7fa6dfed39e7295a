// The operator table: every subsystem's rows, in the order that numbers
// them. It is assembled here, above every subsystem that contributes rows,
// and handed to each interpreter when it is made, so that the language core
// (which owns the table's mechanism) depends on none of them.
#include "core/operator_rows.h"
#include "core/errors.h"
#include "core/ops.h"
#include "core/save.h"
#include "device/ops.h"
#include "device/ops_level2.h"
#include "filters/ops.h"
#include "fonts/cff_fonts.h"
#include "fonts/font_ops.h"
#include "fonts/type42_ops.h"
#include "graphics/image.h"
#include "graphics/ops.h"
#include "graphics/ops_colour.h"
#include "graphics/ops_level2.h"
#include "graphics/ops_stroke.h"
#include "job/ops.h"
#include "job/settings_ops.h"

namespace core {

namespace {

using namespace rows;

constexpr OperatorRow kRows[] = {
// Group 0: systemdict.
#include "core/operator_rows_systemdict.inc"
// Graphics state, matrices and paths.
#include "device/operator_rows_systemdict.inc"
#include "filters/operator_rows.inc"
#include "fonts/operator_rows.inc"
#include "fonts/operator_rows_type42.inc"
#include "graphics/operator_rows.inc"
#include "graphics/operator_rows_colour.inc"
#include "graphics/operator_rows_image.inc"
#include "graphics/operator_rows_stroke.inc"
#include "job/operator_rows_systemdict.inc"
    end(),
// Group 1: statusdict.
#include "core/files_statusdict_rows.inc"
#include "device/operator_rows_statusdict.inc"
#include "fonts/operator_rows_statusdict.inc"
#include "job/operator_rows_statusdict_server.inc"
#include "job/operator_rows_statusdict_settings.inc"
    end(),
// Group 2: userdict.
#include "device/operator_rows_userdict.inc"
    op("cleardictstack", op_cleardictstack, {}, false),
#include "job/operator_rows_userdict.inc"
    end(),
// Group 3: errordict.
#include "core/operator_rows_errordict.inc"
    end(),
// Group 4: serverdict.
#include "job/operator_rows_serverdict.inc"
    end(),
// Group 5: pagedict.
#include "device/operator_rows_pagedict.inc"
    end(),
// Group 6: $idleTimeDict.
#include "job/operator_rows_idletime.inc"
    end(),
// Group 7: execdict.
#include "job/operator_rows_execdict.inc"
    end(),
// Group 8: $error.
#include "core/operator_rows_error_dollar.inc"
    end(),
// Group 9: internal_dict.
#include "fonts/operator_rows_internal.inc"
    end(),
// Group 10: systemdict's operators of language level 2, entered only
// when the interpreter runs at level 2. Each subsystem adds its
// level-2 rows here from its own file.
#include "core/operator_rows_level2.inc"
#include "device/operator_rows_level2.inc"
#include "fonts/operator_rows_level2.inc"
#include "graphics/operator_rows_level2.inc"
    end(),
    // Group 11: errordict's errors of language level 2.
    op("configurationerror", op_errorproc<Error::configurationerror>, {}, false),
    op("undefinedresource", op_errorproc<Error::undefinedresource>, {}, false),
    end(),
};

// Every operand signature fits the type-set form the engine checks.
static_assert([] {
  for (const OperatorRow& row : kRows)
    if (!row.fast.fits) return false;
  return true;
}());

// Operator objects carry 11 bits of registry index in their packed form.
static_assert(std::size(kRows) < 2048);

}  // namespace

}  // namespace core

namespace job {

const core::OperatorTable& operatorTable() {
  static const core::OperatorTable table(core::kRows);
  return table;
}

}  // namespace job
