// Handlers of the printer settings operators of statusdict (rows in
// job/operator_rows_statusdict.inc).
#pragma once

#include "core/interp.h"

namespace job {

// Every handler below shares this one signature, taking the interpreter and an int count and
// returning an int. The macro is undefined right after the list, so the short name does not reach
// files that include this header.
#define QV_JOB_OP(name) int name(core::Interp& ip, int count)
// The declarations are in alphabetical order. Many queried settings have a matching op_set handler
// further down, such as op_blink with op_setblink and op_margins with op_setmargins. Others, such
// as op_currentport, op_maxresolution and op_ramsize, have no setter here.
QV_JOB_OP(op_atalktimeout);
QV_JOB_OP(op_blink);
QV_JOB_OP(op_capenable);
QV_JOB_OP(op_channelconfig);
QV_JOB_OP(op_currentport);
QV_JOB_OP(op_currentresolution);
QV_JOB_OP(op_defaultangle);
QV_JOB_OP(op_defaultchannelconfig);
QV_JOB_OP(op_defaultfrequency);
QV_JOB_OP(op_defaultpdl);
QV_JOB_OP(op_dostartpage);
QV_JOB_OP(op_eescratch);
QV_JOB_OP(op_fasthalftone);
QV_JOB_OP(op_finexgray);
QV_JOB_OP(op_gammaadjust);
QV_JOB_OP(op_idlefonts);
QV_JOB_OP(op_loadgammatables);
QV_JOB_OP(op_margins);
QV_JOB_OP(op_maxresolution);
QV_JOB_OP(op_netwareparams);
QV_JOB_OP(op_pagecoverage);
QV_JOB_OP(op_pagestackorder);
QV_JOB_OP(op_pagetype);
QV_JOB_OP(op_paralleltimeout);
QV_JOB_OP(op_printererror);
QV_JOB_OP(op_printername);
QV_JOB_OP(op_printerstatus);
QV_JOB_OP(op_push_zero);
QV_JOB_OP(op_qvmargins);
QV_JOB_OP(op_qvmovemargins);
QV_JOB_OP(op_ramsize);
QV_JOB_OP(op_sccbatch);
QV_JOB_OP(op_serialtimeout);
QV_JOB_OP(op_setatalktimeout);
QV_JOB_OP(op_setblink);
QV_JOB_OP(op_setcapenable);
QV_JOB_OP(op_setchannelconfig);
QV_JOB_OP(op_setdefaultangle);
QV_JOB_OP(op_setdefaultchannelconfig);
QV_JOB_OP(op_setdefaultfrequency);
QV_JOB_OP(op_setdostartpage);
QV_JOB_OP(op_seteescratch);
QV_JOB_OP(op_setfasthalftone);
QV_JOB_OP(op_setfinexgray);
QV_JOB_OP(op_setgammaadjust);
QV_JOB_OP(op_setidlefonts);
QV_JOB_OP(op_setmargins);
QV_JOB_OP(op_setnetwareparams);
QV_JOB_OP(op_setpagestackorder);
QV_JOB_OP(op_setpagetype);
QV_JOB_OP(op_setpapertray);
QV_JOB_OP(op_setparalleltimeout);
QV_JOB_OP(op_setpdl);
QV_JOB_OP(op_setprintername);
QV_JOB_OP(op_setsccbatch);
QV_JOB_OP(op_setserialtimeout);
QV_JOB_OP(op_setstatus);
QV_JOB_OP(op_settcpiptimeout);
QV_JOB_OP(op_settings_nothing);
QV_JOB_OP(op_tcpiptimeout);
#undef QV_JOB_OP

}  // namespace job
