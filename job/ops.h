// Handlers of the job server's operators and of the miscellaneous
// operators of the standard dictionaries.
#pragma once

#include "core/interp.h"

namespace job {

#define QV_OP(name) int name(core::Interp& ip, int count)

// server_ops.cpp: passwords, timeouts, exitserver, interrupts.
QV_OP(op_checkpassword);
QV_OP(op_setpassword);
QV_OP(op_defaulttimeouts);
QV_OP(op_setdefaulttimeouts);
QV_OP(op_setjobtimeout);
QV_OP(op_jobtimeout);
QV_OP(op_settimeouts);
QV_OP(op_exitserver);
QV_OP(op_clearinterrupt);
QV_OP(op_enableinterrupt);
QV_OP(op_disableinterrupt);
QV_OP(op_idleproc);

// executive.cpp: the interactive executive.
QV_OP(op_executive);
QV_OP(op_prompt);
QV_OP(op_userquit);
QV_OP(op_start);

// misc_ops.cpp
QV_OP(op_Run);
QV_OP(op_smooth4);
QV_OP(op_stretch);

#undef QV_OP

}  // namespace job
