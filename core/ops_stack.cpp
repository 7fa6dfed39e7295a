// Stack operators. Not written yet: each raises unregistered.
#include "core/ops.h"

namespace core {

int op_pop(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_exch(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_dup(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_index(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_roll(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_clear(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_count(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_mark(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cleartomark(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_counttomark(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_closearray(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_countexecstack(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_execstack(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }

}  // namespace core
