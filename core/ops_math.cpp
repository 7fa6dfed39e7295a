// Arithmetic, relational, bitwise and random-number operators. Not written yet: each raises unregistered.
#include "core/ops.h"

namespace core {

int op_add(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_sub(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_mul(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_div(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_idiv(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_mod(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_neg(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_abs(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_ceiling(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_floor(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_round(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_truncate(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_sqrt(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_atan(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_cos(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_sin(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_exp(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_ln(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_log(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_and(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_or(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_xor(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_not(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_bitshift(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_eq(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_ne(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_ge(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_gt(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_le(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_lt(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_srand(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_rrand(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_rand(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }
int op_usertime(Interp& ip, int) { return ip.raise(Error::unregistered), 0; }

}  // namespace core
