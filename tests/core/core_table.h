// An operator table of the core's own rows, for tests that make an
// interpreter without the layers above the core.
#pragma once

#include "core/operator_table.h"

const core::OperatorTable& coreOperatorTable();
