/*
 * Holds the one constant table from which the standard dictionaries get their built-in names and
 * values, and the lookups over it. Rows come in groups, each closed by a row with an empty name;
 * groups() finds where each group starts, and registerGroup defines one group's names in a
 * dictionary. A row's position in the table is its operator's index: registerGroup puts it in the
 * operator object's length, operatorHandler maps it back to a handler, and packed arrays keep it
 * in 11 bits. Moving a row changes the index of every operator after it.
 */
#include "core/registry.h"

#include <vector>

#include "core/dict.h"
#include "core/errors.h"
#include "core/names.h"
#include "core/ops.h"
#include "core/save.h"
#include "device/ops.h"    // handlers named by device/registry_rows_*.inc
#include "fonts/font_ops.h"  // handlers named by fonts/registry_rows*.inc
#include "fonts/type42_ops.h"  // handlers named by fonts/registry_rows_type42.inc
#include "graphics/ops.h"  // handlers named by graphics/registry_rows.inc
#include "graphics/ops_colour.h"  // handlers named by graphics/registry_rows_colour.inc
#include "graphics/image.h"  // handlers named by graphics/registry_rows_image.inc
#include "graphics/ops_stroke.h"  // handlers named by graphics/registry_rows_stroke.inc
#include "job/ops.h"       // handlers named by job/registry_rows_*.inc
#include "job/settings_ops.h"  // handlers named by job/registry_rows_statusdict.inc

namespace core {

namespace {

// An operator row holds its handler, the operand signature parsed by sig with its precomputed fast
// form, and whether it is bindable. Rows are bindable unless false is passed, as every errordict
// row passes. The value field stays 0 because registerGroup fills in the index and identity.
constexpr RegistryRow op(std::string_view name, Handler h, std::string_view s = {}, bool bindable = true) {
  return {name, kOperatorHeader, 0, h, sig(s), bindable, fastSignature(sig(s))};
}
// A plain value row has a header and a 32-bit value, no handler, and is not bindable.
// registerGroup copies the header and value into the object unchanged.
constexpr RegistryRow value(std::string_view name, uint16_t header, uint32_t v = 0) {
  return {name, header, v, nullptr, {}, false};
}
// groups() and registerGroup take the empty name as the end of a group, so no named row may have
// an empty name.
constexpr RegistryRow end() { return {}; }
constexpr uint16_t kNullHeader = makeHeader(kNullType);
constexpr uint16_t kBoolHeader = makeHeader(kBoolType);
constexpr uint16_t kIntHeader = makeHeader(kIntType);

// Groups appear in the order of their numbers, because groups() numbers them by counting end rows.
// Several names share a handler: [ and mark both use op_mark, and the compatibility names makevm,
// setram, setrom, psdevice and the three control characters all use op_nothing.
constexpr RegistryRow kRows[] = {
    // Group 0: systemdict.
    value("true", kBoolHeader, 1), value("false", kBoolHeader, 0), value("null", kNullHeader),
    value("initialized", kIntHeader, 0),
    value("systemdict", kNullHeader), value("userdict", kNullHeader), value("errordict", kNullHeader),
    value("$error", kNullHeader),
    op("vmstatus", op_vmstatus), op("array", op_array, "i"),
    op("bind", op_bind), op("xcheck", op_xcheck, "*"), op("cvx", op_cvx, "*"), op("cvlit", op_cvlit, "*"),
    op("usertime", op_usertime), op("forall", op_forall, "AA|Ad|As"), op("repeat", op_repeat, "Ai"),
    op("stop", op_stop), op("loop", op_loop, "A"), op("stopped", op_stopped, "*"), op("exec", op_exec, "*"),
    op("for", op_for, "Annn"), op("exit", op_exit), op("ifelse", op_ifelse, "AAb"), op("if", op_if, "Ab"),
    op("quit", op_quit),
    op("load", op_load, "x"), op("end", op_end), op("known", op_known, "xd"), op("dictstack", op_dictstack, "R"),
    op("store", op_store, "*x"), op("def", op_def, "*x"), op("where", op_where, "x"), op("dict", op_dict, "i"),
    op("maxlength", op_maxlength, "d"), op("countdictstack", op_countdictstack),
    op("begin", op_begin, "d"), op("currentdict", op_currentdict), op("length", op_length, "R|P|d|s|N"),
    op("==", op_print_full, "*"), op("pstack", op_pstack), op("floor", op_floor, "n"),
    op("counttomark", op_counttomark), op("exp", op_exp, "nn"), op("xor", op_xor, "bb|ii"),
    op("dup", op_dup, "*"), op("pop", op_pop, "*"), op("countexecstack", op_countexecstack),
    op("abs", op_abs, "n"), op("and", op_and, "bb|ii"), op("[", op_mark), op("mul", op_mul, "nn"),
    op("roll", op_roll, "ii"), op("idiv", op_idiv, "nn"), op("eq", op_eq, "**"), op("sin", op_sin, "n"),
    op("ln", op_ln, "n"), op("neg", op_neg, "n"), op("]", op_closearray), op("cos", op_cos, "n"),
    op("ge", op_ge, "nn|ss"), op("index", op_index, "i"), op("stack", op_stack), op("=", op_print_simple, "*"),
    op("ceiling", op_ceiling, "n"), op("mark", op_mark), op("clear", op_clear),
    op("cleartomark", op_cleartomark), op("truncate", op_truncate, "n"), op("gt", op_gt, "nn|ss"),
    op("ne", op_ne, "**"), op("count", op_count), op("lt", op_lt, "nn|ss"), op("exch", op_exch, "**"),
    op("le", op_le, "nn|ss"), op("or", op_or, "bb|ii"), op("type", op_type, "*"),
    op("execstack", op_execstack, "A"), op("round", op_round, "n"), op("cvrs", op_cvrs, "sin"),
    op("sub", op_sub, "nn"), op("atan", op_atan, "nn"), op("cvs", op_cvs, "s*"), op("mod", op_mod, "ii"),
    op("log", op_log, "n"), op("div", op_div, "nn"), op("cvn", op_cvn, "s"), op("not", op_not, "b|i"),
    op("sqrt", op_sqrt, "n"), op("add", op_add, "nn"), op("srand", op_srand, "i"), op("rrand", op_rrand),
    op("cvi", op_cvi, "n|s"), op("bitshift", op_bitshift, "ii"), op("rand", op_rand), op("cvr", op_cvr, "n|s"),
    op("copy", op_copy, "i|AA|ss|dd"), op("=print", op_print_nolf, "*"),
    op("noaccess", op_noaccess, "A|f|s|d"), op("anchorsearch", op_anchorsearch, "ss"),
    op("getinterval", op_getinterval, "iiA|iis"), op("string", op_string, "i"),
    op("put", op_put, "*iA|iis|*xd"), op("packedarray", op_packedarray, "i"),
    op("rcheck", op_rcheck, "A|f|s|d"), op("search", op_search, "ss"), op("wcheck", op_wcheck, "A|f|s|d"),
    op("readonly", op_readonly, "A|f|s|d"), op("astore", op_astore, "R"), op("aload", op_aload, "A"),
    op("executeonly", op_executeonly, "A|f|s"), op("get", op_get, "iA|is|xd"),
    op("putinterval", op_putinterval, "AiR|sis"),
    op("handleerror", op_handleerror), op(".error", op_dot_error, "**"),
    op("save", op_save), op("restore", op_restore, "v"),
    op("setpacking", op_setpacking, "b"), op("token", op_token, "f|s"),
    op("currentpacking", op_currentpacking),
    op("daytime", op_daytime, "b"), op("makevm", op_nothing), op("setram", op_nothing),
    op("setrom", op_nothing), op("psdevice", op_nothing), op("filenameforall", op_filenameforall, "***"),
    op("\x1b", op_nothing), op("\x1a", op_nothing), op("\x04", op_nothing),
    // Files and streams.
    op("file", op_file, "ss"), op("closefile", op_closefile, "f"), op("read", op_read, "f"),
    op("write", op_write, "if"), op("readhexstring", op_readhexstring, "sf"),
    op("writehexstring", op_writehexstring, "sf"), op("readstring", op_readstring, "sf"),
    op("writestring", op_writestring, "sf"), op("readline", op_readline, "sf"),
    op("bytesavailable", op_bytesavailable, "f"), op("flush", op_flush), op("flushfile", op_flushfile, "f"),
    op("resetfile", op_resetfile, "f"), op("status", op_status, "f|s"), op("run", op_run, "s"),
    op("currentfile", op_currentfile), op("print", op_print, "s"), op("echo", op_echo, "b"),
    op("db_flush", op_db_flush, "s"),
    // Graphics state, matrices and paths.
#include "graphics/registry_rows.inc"
#include "graphics/registry_rows_stroke.inc"
#include "graphics/registry_rows_colour.inc"
#include "graphics/registry_rows_image.inc"
#include "device/registry_rows_systemdict.inc"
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
    op("dictfull", op_errorproc<Error::dictfull>, {}, false),
    op("dictstackoverflow", op_errorproc<Error::dictstackoverflow>, {}, false),
    op("dictstackunderflow", op_errorproc<Error::dictstackunderflow>, {}, false),
    op("execstackoverflow", op_errorproc<Error::execstackoverflow>, {}, false),
    op("handleerror", op_errordict_handleerror, {}, false),
    op("interrupt", op_errorproc<Error::interrupt>, {}, false),
    op("invalidaccess", op_errorproc<Error::invalidaccess>, {}, false),
    op("invalidexit", op_errorproc<Error::invalidexit>, {}, false),
    op("invalidfileaccess", op_errorproc<Error::invalidfileaccess>, {}, false),
    op("invalidfont", op_errorproc<Error::invalidfont>, {}, false),
    op("invalidrestore", op_errorproc<Error::invalidrestore>, {}, false),
    op("ioerror", op_errorproc<Error::ioerror>, {}, false),
    op("limitcheck", op_errorproc<Error::limitcheck>, {}, false),
    op("nocurrentpoint", op_errorproc<Error::nocurrentpoint>, {}, false),
    op("rangecheck", op_errorproc<Error::rangecheck>, {}, false),
    op("stackoverflow", op_errorproc<Error::stackoverflow>, {}, false),
    op("stackunderflow", op_errorproc<Error::stackunderflow>, {}, false),
    op("syntaxerror", op_errorproc<Error::syntaxerror>, {}, false),
    op("timeout", op_errorproc<Error::timeout>, {}, false),
    op("typecheck", op_errorproc<Error::typecheck>, {}, false),
    op("undefined", op_errorproc<Error::undefined>, {}, false),
    op("undefinedfilename", op_errorproc<Error::undefinedfilename>, {}, false),
    op("undefinedresult", op_errorproc<Error::undefinedresult>, {}, false),
    op("unmatchedmark", op_errorproc<Error::unmatchedmark>, {}, false),
    op("unregistered", op_errorproc<Error::unregistered>, {}, false),
    op("VMerror", op_errorproc<Error::VMerror>, {}, false),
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
    value("newerror", kBoolHeader, 0), value("errorname", kNullHeader), value("command", kNullHeader),
    value("ostack", kNullHeader), value("estack", kNullHeader), value("dstack", kNullHeader),
    value("opnstkary", kNullHeader), value("dictstkary", kNullHeader), value("execstkary", kNullHeader),
    value("runbatch", kBoolHeader, 1), value("$debug", kBoolHeader, 0), value("$cur_font", kNullHeader),
    value("$cur_vm", kNullHeader), value("$cur_screen", kNullHeader), value("$cur_matrix", kNullHeader),
    end(),
    // Group 9: internal_dict.
#include "fonts/registry_rows_internal.inc"
    end(),
};

// Every operand signature fits the type-set form the engine checks.
static_assert([] {
  // This is checked at compile time over every row, value rows and end rows included.
  for (const RegistryRow& row : kRows)
    if (!row.fast.fits) return false;
  return true;
}());

// Operator objects carry 11 bits of registry index in their packed form.
static_assert(std::size(kRows) < 2048);

// start[g] is the index of group g's first row, and the entry after it is one past g's end row.
struct GroupIndex {
  std::array<int, kGroupCount + 1> start{};
  GroupIndex() {
    int g = 0;
    start[0] = 0;
    // The loop stops once kGroupCount end rows have been counted; entries for groups whose end row
    // is never reached stay 0.
    for (size_t i = 0; i < std::size(kRows) && g < kGroupCount; ++i)
      if (kRows[i].name.empty()) start[++g] = int(i) + 1;
  }
};
const GroupIndex& groups() {
  // The index is built once, on the first call, and later calls reuse it.
  static const GroupIndex index;
  return index;
}

}  // namespace

// The span includes the end rows, so positions in it match operator indices.
std::span<const RegistryRow> registry() { return kRows; }

int groupStart(int group) { return groups().start[group]; }
// The end row is not counted. Example: rows 10, 11 and 12 closed by an end row at 13 give a start
// of 10 and a next start of 14, so the size is 14 - 1 - 10 = 3.
int groupSize(int group) { return groups().start[group + 1] - 1 - groups().start[group]; }

// Defines every row of the group in d under its interned name. A failed intern or dictPut returns
// false at once; rows defined before the failure stay in d, and generationStep is skipped.
bool registerGroup(Interp& ip, int group, const Object& d) {
  for (int i = groupStart(group); !kRows[i].name.empty(); ++i) {
    const RegistryRow& row = kRows[i];
    int name = internStatic(ip, row.name);
    if (name < 0) return false;
    // Value rows become objects straight from their header and value, with length 0.
    Object o{row.header, 0, row.value};
    if (o.type() == kOperatorType) {
      // The row index lets operatorHandler find the handler again. The value is the shared
      // identity, so that eq compares operators by handler.
      o.length = uint16_t(i);
      o.value = operatorIdentity(uint16_t(i));
    }
    if (!dictPut(ip, d, makeName(uint16_t(name), false), o, true)) return false;
  }
  // Registration may mark caches for dictionaries that are not on the stack.
  generationStep(ip);
  return true;
}

// Each entry is the index of the earliest row with the same handler; rows with no handler keep
// their own index. Example: if [ is row p and mark is a later row q, both map to p, so the two
// operators compare equal. The table is built once, on the first call, by a quadratic scan over
// all rows.
uint32_t operatorIdentity(uint16_t index) {
  // Operators sharing a handler share a value, as eq compares handlers.
  static const auto table = [] {
    std::array<uint16_t, std::size(kRows)> t{};
    for (size_t i = 0; i < std::size(kRows); ++i) {
      t[i] = uint16_t(i);
      for (size_t j = 0; j < i; ++j)
        if (kRows[j].handler && kRows[j].handler == kRows[i].handler) { t[i] = uint16_t(j); break; }
    }
    return t;
  }();
  // An index past the table is returned unchanged.
  return index < table.size() ? table[index] : index;
}

Handler operatorHandler(const Object& op) {
  // length holds the row index. An index past the table, or a row without a handler, gives
  // nullptr.
  return op.length < std::size(kRows) ? kRows[op.length].handler : nullptr;
}

// A linear scan returns the first row with this name that has a handler, or -1 when there is none.
// Value rows are skipped, and for handleerror the systemdict row is found before the errordict
// one.
int findOperator(std::string_view name) {
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].name == name && kRows[i].handler) return int(i);
  return -1;
}

}  // namespace core
