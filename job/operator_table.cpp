// The operator table: every subsystem's rows, in the order that numbers
// them. It is assembled here, above every subsystem that contributes rows,
// so that the language core (which owns the table's mechanism and walks it
// through registry()) depends on none of them.
#include "core/errors.h"
#include "core/ops.h"
#include "core/save.h"
#include "core/registry_rows.h"
#include "device/ops.h"
#include "filters/ops.h"
#include "fonts/cff_fonts.h"
#include "fonts/font_ops.h"
#include "fonts/type42_ops.h"
#include "graphics/image.h"
#include "graphics/ops.h"
#include "graphics/ops_colour.h"
#include "graphics/ops_stroke.h"
#include "job/ops.h"
#include "job/settings_ops.h"

namespace core {

namespace {

using namespace rows;

constexpr RegistryRow kRows[] = {
    // Group 0: systemdict.
#include "core/registry_rows_systemdict.inc"
    // Graphics state, matrices and paths.
#include "graphics/registry_rows.inc"
#include "graphics/registry_rows_stroke.inc"
#include "graphics/registry_rows_colour.inc"
#include "graphics/registry_rows_image.inc"
#include "device/registry_rows_systemdict.inc"
#include "filters/registry_rows.inc"
#include "job/registry_rows_0.inc"
#include "fonts/registry_rows.inc"
#include "fonts/registry_rows_type42.inc"
    end(),
    // Group 1: statusdict.
#include "device/registry_rows_statusdict.inc"
#include "core/files_statusdict_rows.inc"
#include "job/registry_rows_1.inc"
#include "job/registry_rows_statusdict.inc"
#include "fonts/registry_rows_statusdict.inc"
    end(),
    // Group 2: userdict.
#include "device/registry_rows_userdict.inc"
    op("cleardictstack", op_cleardictstack, {}, false),
#include "job/registry_rows_2.inc"
    end(),
    // Group 3: errordict.
#include "core/registry_rows_errordict.inc"
    end(),
    // Group 4: serverdict.
#include "job/registry_rows_4.inc"
    end(),
    // Group 5: pagedict.
#include "device/registry_rows_pagedict.inc"
    end(),
    // Group 6: $idleTimeDict.
#include "job/registry_rows_idletime.inc"
    end(),
    // Group 7: execdict.
#include "job/registry_rows_7.inc"
    end(),
    // Group 8: $error.
#include "core/registry_rows_error_dollar.inc"
    end(),
    // Group 9: internal_dict.
#include "fonts/registry_rows_internal.inc"
    end(),
    // Group 10: systemdict's operators of language level 2, entered only
    // when the interpreter runs at level 2. Each subsystem adds its
    // level-2 rows here from its own file.
#include "core/registry_rows_level2.inc"
#include "fonts/registry_rows_level2.inc"
    end(),
};

// Every operand signature fits the type-set form the engine checks.
static_assert([] {
  for (const RegistryRow& row : kRows)
    if (!row.fast.fits) return false;
  return true;
}());

// Operator objects carry 11 bits of registry index in their packed form.
static_assert(std::size(kRows) < 2048);

}  // namespace

std::span<const RegistryRow> registry() { return kRows; }

}  // namespace core
