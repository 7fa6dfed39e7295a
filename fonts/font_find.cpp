// findfont: the font directory, then the font table (a TrueType file
// becomes a Type 42 font, a Type 1 file runs as PostScript input in
// font-file mode), then substitution by Courier.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/dict.h"
#include "core/engine.h"
#include "core/names.h"
#include "env/environment.h"
#include "fonts/font_ops.h"
#include "fonts/font_table.h"
#include "fonts/font_table_registry.h"
#include "fonts/font_util.h"
#include "fonts/type42.h"
#include "graphics/procedure.h"
#include "platform/paths.h"

namespace fonts {

using core::Error;
using core::Interp;
using core::Object;

namespace {

// 32 << 20 is 33,554,432 bytes. readHostFile reports a larger file as unreadable, so an oversized
// font is handled like a missing one and substitution follows.
constexpr size_t kMaxFontFile = 32u << 20;

// Gives nullopt when there is no environment, when the name does not map under the environment
// root, or when the mapped file does not exist. The existence test passed to buildFont also goes
// through this path.
std::optional<std::filesystem::path> hostPath(Interp& ip, std::string_view file) {
  if (!ip.environment) return std::nullopt;
  auto mapped = platform::mapPath(env::environment(ip).root, file);
  if (!mapped || !mapped->exists) return std::nullopt;
  return mapped->path;
}

// tableBuilt is set before any work. A call made without an environment therefore leaves the table
// empty for the rest of the run, and later calls do not retry.
void ensureTable(Interp& ip, FontState& f) {
  if (f.tableBuilt) return;
  f.tableBuilt = true;
  if (!ip.environment) return;
  auto& console = env::environment(ip).messages;
  f.table = buildFontTable(
      env::environment(ip).config, [&](const std::string& file) { return hostPath(ip, file).has_value(); },
      [&](std::vector<FontTableRecord>& table) {
        // A failed scan of installed fonts only prints a message; the table is still built from
        // the configuration.
        if (!scanInstalledFonts(table, installedFontsOf(env::environment(ip).root)))
          console.write("Cannot update TTF list from registry.\n");
      });
  console.write("****  font table dump  ****\n");
  for (const auto& r : f.table) {
    std::string line = "File=" + r.file + ",  Font=" + r.name;
    if (!r.alias.empty()) line += "  (alias " + r.alias + ")";
    console.write("%s\n", line.c_str());
  }
}

// The whole file is read before its size is checked, so an oversized file is loaded once and then
// rejected.
bool readHostFile(const std::filesystem::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out.size() <= kMaxFontFile;
}

// The numbered message needs an environment, but stdout is flushed in every case.
void message(Interp& ip, int n, std::string_view subst) {
  if (ip.environment) env::environment(ip).messages.show(n, subst);
  ip.streams.flushStdout();
}

// Loads a table record. Returns false when findfont must stop with the
// error raised (or a nested error already dispatched: *result).
bool loadRecord(Interp& ip, const FontTableRecord& r, std::string_view requested, bool byAlias, int* result) {
  auto path = hostPath(ip, r.file);
  // Returning true lets op_findfont look the key up again. It finds nothing there and falls
  // through to Courier substitution.
  if (!path) return true;  // undefinedfilename: substitution follows
  std::string bytes;
  if (!readHostFile(*path, bytes)) return true;
  std::string upper = r.file;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The test ignores case and matches anywhere in the name, so both "ARIAL.TTF" and "x.ttf" take
  // this path.
  if (upper.find(".TTF") != std::string::npos) {
    // When the record was reached through an alias, the font keeps the table's own name; otherwise
    // it takes the name that was asked for.
    const std::string preferred = byAlias ? r.name : std::string(requested);
    core::BinaryReadScope binary(ip.streams, core::kBinaryFontFile);
    Object font = type42::buildFont(
        ip, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), {preferred});
    if (font.type() != core::kDictType) return false;
    auto name = lookup(ip, font, "FontName");
    if (!name) return ip.raise(Error::invalidfont), false;
    // definefont consumes the name and the font and leaves the font behind. The caller later trims
    // the operand stack back to its old depth.
    if (!ip.needOperandRoom(2)) return false;
    ip.ostack.push(*name);
    ip.ostack.push(font);
    op_definefont(ip, 2);
    return !ip.failed();
  }
  // A Type 1 file: its text, renamed to the alias when found by one.
  auto text = std::make_shared<std::string>(fontFileText(bytes, r.name, byAlias ? std::string_view(requested) : ""));
  auto pos = std::make_shared<size_t>(0);
  core::StreamSource src;
  // Hands out up to n bytes per call and -1 at the end. For example, 10 bytes read with n = 4 come
  // back as 4, 4, 2 and then -1.
  src.read = [text, pos](uint8_t* buf, int n) -> int {
    if (*pos >= text->size()) return -1;
    const size_t k = std::min<size_t>(size_t(n), text->size() - *pos);
    std::copy_n(text->data() + *pos, k, buf);
    *pos += k;
    return int(k);
  };
  const int rec = ip.streams.openFree(core::kDiskFile, core::kReadable, std::move(src), ip.saveLevel);
  if (rec < 0) return ip.raise(Error::limitcheck), false;
  Object file = ip.streams.fileObject(rec, true, ip.saveLevel);
  // userdict is pushed only when the dictionary stack has room. generationStep follows every
  // change of the dictionary stack, as op_findfont also does after restoring it.
  if (!ip.dstack.full()) {
    ip.dstack.push(ip.userdict);
    core::generationStep(ip);
  }
  graphics::ProcRun run = graphics::runProcedure(ip, file);
  ip.streams.close(rec);
  // A failure already dispatched by the nested run is passed up through *result.
  if (!run.ok) {
    *result = run.result;
    return false;
  }
  return true;
}

}  // namespace

int op_findfont(Interp& ip, int) {
  FontState* f = fontStateOf(ip);
  if (!f) return ip.raise(Error::undefined), 0;
  Object key = ip.ostack.top(0);
  if (auto font = lookupKey(ip, f->fontDirectory, key)) {
    ip.ostack.top(0) = *font;
    return 0;
  }
  std::string requested = "Font";
  bool named = false;
  if (key.type() == core::kStringType) {
    Object k = key;
    if (core::normaliseKey(ip, k)) key = k;
    ip.error = Error::none;
  }
  if (key.type() == core::kNameType) {
    requested = std::string(nameOf(ip, key));
    named = true;
  }
  ensureTable(ip, *f);
  bool byAlias = false;
  const FontTableRecord* r = named ? findInTable(f->table, requested, &byAlias) : nullptr;
  if (r) {
    // Depths are restored by trimming with min, which drops whatever the load left on the stacks
    // but never grows a stack.
    const int o = ip.ostack.depth, d = ip.dstack.depth, e = ip.estack.depth;
    int result = 0;
    // Only a VMerror of this load counts: one the job raised (and maybe
    // caught) before says nothing about the memory the font needs now.
    ip.vmExhausted = false;
    const bool ok = loadRecord(ip, *r, requested, byAlias, &result);
    ip.ostack.depth = std::min(ip.ostack.depth, o);
    if (ip.dstack.depth != d) {
      ip.dstack.depth = std::min(ip.dstack.depth, d);
      core::generationStep(ip);
    }
    ip.estack.depth = std::min(ip.estack.depth, e);
    // A VMerror raised during the load takes precedence over every other outcome.
    if (std::exchange(ip.vmExhausted, false)) return ip.raise(Error::VMerror), 0;
    // A missing file becomes substitution rather than an error.
    if (!ok && ip.error == Error::undefinedfilename) ip.error = Error::none;
    if (!ok && ip.failed()) return 0;
    if (!ok) return result;
    // After a successful load, the font must be in FontDirectory under the same key; if it is not,
    // substitution follows.
    if (auto font = lookupKey(ip, f->fontDirectory, key)) {
      ip.ostack.top(0) = *font;
      return 0;
    }
  }
  // Stops the recursion: if Courier itself cannot be found, findfont ends with invalidfont.
  if (named && requested == "Courier") {
    message(ip, 57, {});
    return ip.raise(Error::invalidfont), 0;
  }
  message(ip, 56, requested);
  const Object original = key;
  ip.ostack.top(0) = core::nameObject(ip, "Courier");
  // The recursion is at most one level deep, because a lookup for Courier either succeeds or ends
  // at the check above.
  const int result = op_findfont(ip, 1);
  if (ip.failed() || result != 0) {
    // On an error, the caller's original key is put back as the operand.
    if (ip.failed()) ip.ostack.top(0) = original;
    return result;
  }
  // The substitute is stored under the original key, so the next findfont with that key is
  // answered from FontDirectory. A failure to store it is ignored and the earlier error value is
  // restored.
  if (named || original.type() != core::kNullType) {
    const Error saved = ip.error;
    if (!core::dictPut(ip, f->fontDirectory, original, ip.ostack.top(0), true)) ip.error = saved;
  }
  return 0;
}

}  // namespace fonts
