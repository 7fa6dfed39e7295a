// Arrays, strings, packed arrays and their access. Not written yet: each raises unregistered.
#include "core/ops.h"

namespace core {

int op_array(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_string(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_packedarray(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_length(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_get(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_put(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_getinterval(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_putinterval(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_copy(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_aload(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_astore(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_search(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_anchorsearch(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_readonly(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_executeonly(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_noaccess(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_rcheck(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_wcheck(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }

}  // namespace core
