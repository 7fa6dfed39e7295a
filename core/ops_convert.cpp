// Type conversions. Not written yet: each raises unregistered.
#include "core/ops.h"

namespace core {

int op_cvi(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cvr(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cvn(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cvs(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cvrs(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_type(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }

}  // namespace core
