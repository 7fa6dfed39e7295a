/*
 * Creates the per-interpreter font state and hooks it into the interpreter. startFonts sets up the
 * cache tables and the Type 42 state, installs the record, builds two 256-entry encoding arrays
 * for systemdict and keeps FontDirectory. It then wraps the save and restore hooks so the font
 * cache is saved after the graphics state and restored after it. fontStateOf gives null until
 * startFonts has run, and type42::stateOf passes that null on.
 */
#include "fonts/font_state.h"

#include "core/dict.h"
#include "core/names.h"
#include "fonts/cache.h"
#include "fonts/encodings.h"
#include "fonts/font_util.h"
#include "fonts/type42.h"

namespace fonts {

FontState::~FontState() { type42::deleteState(t42); }

FontState* fontStateOf(core::Interp& ip) { return ip.fonts.get(); }

namespace type42 {
State* stateOf(core::Interp& ip) {
  FontState* f = fontStateOf(ip);
  return f ? f->t42 : nullptr;
}
}  // namespace type42

namespace {

core::Object encodingArray(core::Interp& ip) {
  // Internal memory is used at start-up; a non-array result means the allocation failed and is
  // handed back unchanged.
  core::Object a = newArray(ip, 256, true);
  if (a.type() != core::kArrayType) return a;
  const auto& names = standardEncodingNames();
  for (uint32_t i = 0; i < 256; ++i) {
    core::Object n = core::nameObject(ip, names[i].empty() ? std::string_view(".notdef") : names[i]);
    // One name that cannot be made abandons the whole array as null, so startFonts then publishes
    // neither encoding.
    if (n.type() != core::kNameType) return core::makeNull();
    ip.mem.storeObject(a.value + 8 * i, n);
  }
  return a;
}

// The font machinery takes part in save and restore after the graphics.
void chainSaveHooks(core::Interp& ip) {
  auto save = ip.hooks.saveGraphics;
  auto restore = ip.hooks.restoreGraphics;
  ip.hooks.saveGraphics = [save](core::Interp& in) {
    // A failed graphics save returns false before the cache is saved.
    if (save && !save(in)) return false;
    if (FontState* f = fontStateOf(in)) return cacheSave(in, *f);
    return true;
  };
  ip.hooks.restoreGraphics = [restore](core::Interp& in) {
    if (restore) restore(in);
    if (FontState* f = fontStateOf(in)) cacheRestore(in, *f);
  };
}

}  // namespace

bool startFonts(core::Interp& ip) {
  auto state = std::unique_ptr<FontState, void (*)(FontState*)>(new FontState, [](FontState* p) { delete p; });
  FontState& f = *state;
  initCache(f);
  f.t42 = type42::newState();
  // Moving the unique_ptr moves only ownership, so f still refers to the installed state.
  ip.fonts = std::move(state);

  // Errors raised while building the encodings or reading FontDirectory are dropped by restoring
  // the saved error; start-up reports success either way.
  const core::Error saved = ip.error;
  f.standardEncoding = encodingArray(ip);
  core::Object iso = encodingArray(ip);
  if (f.standardEncoding.type() == core::kArrayType) {
    f.standardEncoding.setAccess(core::kReadOnly);
    iso.setAccess(core::kReadOnly);
    core::dictPut(ip, ip.systemdict, "StandardEncoding", f.standardEncoding);
    core::dictPut(ip, ip.systemdict, "ISOLatin1Encoding", iso);
  }
  if (auto d = lookup(ip, ip.systemdict, "FontDirectory"); d && d->type() == core::kDictType) f.fontDirectory = *d;
  ip.error = saved;
  chainSaveHooks(ip);
  return true;
}

}  // namespace fonts
