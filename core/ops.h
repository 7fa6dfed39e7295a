// Handlers of the language operators, by the file that holds them. Handlers
// run after the engine has checked their operand signature, so they test
// only what the signature cannot; on failure they raise and return 0 with
// their operands in place.
#pragma once

#include "core/interp.h"

namespace core {

#define QV_OP(name) int name(Interp& ip, int count)

// clang-format off
// ops_control.cpp: the engine's loop operators.
QV_OP(op_exec); QV_OP(op_if); QV_OP(op_ifelse); QV_OP(op_for); QV_OP(op_repeat); QV_OP(op_loop);
QV_OP(op_exit); QV_OP(op_stop); QV_OP(op_stopped); QV_OP(op_forall); QV_OP(op_bind); QV_OP(op_quit);
QV_OP(op_cvx); QV_OP(op_cvlit); QV_OP(op_xcheck);

// ops_dict.cpp
QV_OP(op_dict); QV_OP(op_begin); QV_OP(op_end); QV_OP(op_def); QV_OP(op_load); QV_OP(op_store);
QV_OP(op_known); QV_OP(op_where); QV_OP(op_currentdict); QV_OP(op_countdictstack); QV_OP(op_dictstack);
QV_OP(op_cleardictstack); QV_OP(op_maxlength);

// ops_stack.cpp
QV_OP(op_pop); QV_OP(op_exch); QV_OP(op_dup); QV_OP(op_index); QV_OP(op_roll); QV_OP(op_clear);
QV_OP(op_count); QV_OP(op_mark); QV_OP(op_cleartomark); QV_OP(op_counttomark); QV_OP(op_closearray);
QV_OP(op_countexecstack); QV_OP(op_execstack);

// ops_math.cpp: arithmetic, relations, bits, random numbers, clock.
QV_OP(op_add); QV_OP(op_sub); QV_OP(op_mul); QV_OP(op_div); QV_OP(op_idiv); QV_OP(op_mod);
QV_OP(op_neg); QV_OP(op_abs); QV_OP(op_ceiling); QV_OP(op_floor); QV_OP(op_round); QV_OP(op_truncate);
QV_OP(op_sqrt); QV_OP(op_atan); QV_OP(op_cos); QV_OP(op_sin); QV_OP(op_exp); QV_OP(op_ln); QV_OP(op_log);
QV_OP(op_and); QV_OP(op_or); QV_OP(op_xor); QV_OP(op_not); QV_OP(op_bitshift);
QV_OP(op_eq); QV_OP(op_ne); QV_OP(op_ge); QV_OP(op_gt); QV_OP(op_le); QV_OP(op_lt);
QV_OP(op_srand); QV_OP(op_rrand); QV_OP(op_rand); QV_OP(op_usertime);

// ops_convert.cpp
QV_OP(op_cvi); QV_OP(op_cvr); QV_OP(op_cvn); QV_OP(op_cvs); QV_OP(op_cvrs); QV_OP(op_type);

// textform.cpp: printing operators.
QV_OP(op_print_simple); QV_OP(op_print_full); QV_OP(op_print_nolf); QV_OP(op_stack); QV_OP(op_pstack);

// ops_composite.cpp: arrays, strings, packed arrays and access.
QV_OP(op_array); QV_OP(op_string); QV_OP(op_packedarray); QV_OP(op_length); QV_OP(op_get); QV_OP(op_put);
QV_OP(op_getinterval); QV_OP(op_putinterval); QV_OP(op_copy); QV_OP(op_aload); QV_OP(op_astore);
QV_OP(op_search); QV_OP(op_anchorsearch); QV_OP(op_readonly); QV_OP(op_executeonly); QV_OP(op_noaccess);
QV_OP(op_rcheck); QV_OP(op_wcheck);

// scanner.cpp
QV_OP(op_token); QV_OP(op_setpacking); QV_OP(op_currentpacking);

// errors.cpp
QV_OP(op_dot_error); QV_OP(op_handleerror); QV_OP(op_errordict_handleerror); QV_OP(op_errorproc);

// ops_misc.cpp
QV_OP(op_vmstatus); QV_OP(op_daytime); QV_OP(op_nothing); QV_OP(op_filenameforall);

// ops_file.cpp: files and streams.
QV_OP(op_file); QV_OP(op_closefile); QV_OP(op_read); QV_OP(op_write); QV_OP(op_readhexstring);
QV_OP(op_writehexstring); QV_OP(op_readstring); QV_OP(op_writestring); QV_OP(op_readline);
QV_OP(op_bytesavailable); QV_OP(op_flush); QV_OP(op_flushfile); QV_OP(op_resetfile); QV_OP(op_status);
QV_OP(op_run); QV_OP(op_currentfile); QV_OP(op_print); QV_OP(op_echo); QV_OP(op_db_flush);

// ops_level2.cpp: the language core's operators of language level 2.
QV_OP(op_languagelevel); QV_OP(op_dictbegin); QV_OP(op_dictend); QV_OP(op_undef);
QV_OP(op_fileposition); QV_OP(op_setfileposition); QV_OP(op_currentglobal); QV_OP(op_setglobal); QV_OP(op_gcheck); QV_OP(op_realtime); QV_OP(op_vmreclaim);
QV_OP(op_startjob); QV_OP(op_deletefile); QV_OP(op_stringmatch); QV_OP(op_filenames);

// clang-format on
#undef QV_OP

}  // namespace core
