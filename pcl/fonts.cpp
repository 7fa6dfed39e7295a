// Font slots: selection by attributes and by id, soft-font and character
// downloads in the bitmap formats, font control.
#include <algorithm>
#include <cstring>
#include <new>

#include "pcl/internal.h"

namespace pcl {

namespace {

constexpr uint16_t kRoman8 = 277;
constexpr uint16_t kPc8 = 341;
// The 16-bit fields of the font descriptor, converted to host order.
constexpr int kWordFields[] = {0, 6, 8, 10, 14, 16, 18, 20, 32, 34};

// Returned by Emulation::activeFont when a side has no active slot, so callers always get a
// reference.
const FontSlot kNoFont{};

// A search template: a field left at kAny places no constraint. selectFont fills the fields one at
// a time and puts a field back to kAny when it would leave no slot.
struct Template {
  uint16_t symbolSet = kAny, spacing = kAny, pitch = kAny, height = kAny, style = kAny, typeface = kAny;
  int weight = kAny;
};

// A slot qualifies only when it is in use and in the current orientation. A kRoman8 slot also
// answers any requested set that isNationalSet accepts. Heights compare the slot's height times 6
// within 25: slot height 40 gives 240, which matches a request of 250 (difference 10) but not 270
// (difference 30).
bool matches(const Emulation& e, const FontSlot& s, const Template& t) {
  if (!s.inUse() || s.orientation() != e.current.orientation) return false;
  if (t.symbolSet != kAny && s.symbolSet() != t.symbolSet && !(s.symbolSet() == kRoman8 && isNationalSet(t.symbolSet)))
    return false;
  if (t.spacing != kAny && s.spacing() != t.spacing) return false;
  if (t.pitch != kAny && s.pitch() != t.pitch) return false;
  if (t.height != kAny && std::abs(int(s.height()) * 6 - int(t.height)) > 25) return false;
  if (t.style != kAny && s.style() != t.style) return false;
  if (t.weight != kAny && s.weight() != t.weight) return false;
  if (t.typeface != kAny && s.typeface() != t.typeface) return false;
  return true;
}

// Slots matching the template, counted up to 2; first is the lowest one.
int countMatches(const Emulation& e, const Template& t, int* first) {
  int n = 0;
  *first = -1;
  // Stops at the second match, because callers only need to know whether there are none, one or
  // several.
  for (int i = 0; i < kFontSlots && n < 2; ++i) {
    if (matches(e, e.slots[size_t(i)], t)) {
      if (n == 0) *first = i;
      ++n;
    }
  }
  return n;
}

// Returns every character record of the slot to the heap and nulls the pointers, so the slot can
// be reused or freed without holding heap budget.
void freeChars(Emulation& e, FontSlot& s) {
  for (CharRecord*& r : s.chars) {
    if (r) e.heap.free(reinterpret_cast<uint8_t*>(r));
    r = nullptr;
  }
}

// hmi is reset from the new font's pitch only when the changed side is the one shifted in
// (e.inUse) and the slot really changed: pitch 10 gives hmi 60. Selecting no font (-1) keeps the
// old hmi.
void becomesActive(Emulation& e, int which, int slot) {
  const int before = e.activeSlot[which];
  e.activeSlot[which] = slot;
  if (which == e.inUse && slot != before && slot >= 0) e.current.hmi = uint32_t(e.slots[size_t(slot)].pitch()) * 6;
}

// A national-replacement row is set only for a kRoman8 slot with a requested national set. Any
// other case gets kNoNationalSet, so text keeps the font's own codes.
void setNational(Emulation& e, int which, int slot, uint16_t requested) {
  int row = -1;
  uint8_t index = kNoNationalSet;
  if (slot >= 0 && e.slots[size_t(slot)].symbolSet() == kRoman8 && isNationalSet(requested, &row)) index = uint8_t(row);
  (which == 0 ? e.current.primaryNational : e.current.secondaryNational) = index;
}

// Header and bitmap share one heap block, with an empty CharRecord built at its start. Returns
// null when the budget refuses.
CharRecord* newRecord(Emulation& e, uint32_t bitmapBytes) {
  uint8_t* p = e.heap.alloc(sizeof(CharRecord) + bitmapBytes);
  if (!p) return nullptr;
  return new (p) CharRecord{};
}

// After a deletion: an active font whose slot went away is chosen again.
void reselectDeleted(Emulation& e) {
  for (int which = 0; which < 2; ++which) {
    const int s = e.activeSlot[which];
    // Only a side whose slot was freed is reselected; a still-valid active font keeps its slot.
    if (s >= 0 && !e.slots[size_t(s)].inUse()) selectFont(e, which);
  }
}

// Soft fonts are in-use slots without the kInternal bit; only these are deleted by the deletion
// commands.
bool isSoft(const FontSlot& s) { return s.inUse() && !(s.status & kInternal); }

}  // namespace

const FontSlot& Emulation::activeFont(int which) const {
  // which & 1 folds any index to side 0 or 1.
  const int s = activeSlot[which & 1];
  return s >= 0 ? slots[size_t(s)] : kNoFont;
}

std::string FontSlot::name() const {
  std::string n;
  // The name is held in descriptor bytes 48 to 63 and ends at the first zero byte.
  for (int i = 48; i < 64 && descriptor[size_t(i)]; ++i) n += char(descriptor[size_t(i)]);
  return n;
}

// Returns the lowest in-use slot with the id, or -1. A free slot never matches, even if its id
// field holds the value.
int slotById(const Emulation& e, uint16_t id) {
  for (int i = 0; i < kFontSlots; ++i)
    if (e.slots[size_t(i)].inUse() && e.slots[size_t(i)].id == id) return i;
  return -1;
}

// Narrows the slots one attribute at a time in priority order. Exactly one match ends the search,
// zero drops back to a fallback or kAny, and several go on to the next attribute. step records a
// match only when it is unique, so chosen stays -1 until one slot is left.
void selectFont(Emulation& e, int which) {
  const Criteria& want = which == 0 ? e.current.primary : e.current.secondary;
  const FontSlot& was = e.activeFont(which);
  Template t;
  int chosen = -1;
  auto step = [&]() {
    int first;
    const int n = countMatches(e, t, &first);
    if (n == 1) chosen = first;
    return n;
  };
  auto done = [&] { return chosen >= 0; };

  // 1. symbol set
  t.symbolSet = want.symbolSet;
  // When no slot has the requested set, the set of the previously active font is tried, then any
  // set.
  if (step() == 0) {
    t.symbolSet = was.inUse() ? was.symbolSet() : kAny;
    if (step() == 0) {
      t.symbolSet = kAny;
      step();
    }
  }
  if (!done()) {
    // 2. the nearest values that the slots offer
    int nearestPitch = -1, abovePitch = -1, closestHeight = -1, heightFit = -1;
    int weightUp = 99, weightDown = -99, weightMin = 99, weightMax = -99;
    for (const FontSlot& s : e.slots) {
      if (!s.inUse()) continue;
      const int p = s.pitch();
      if (p <= want.pitch && p > nearestPitch) nearestPitch = p;
      if (p > want.pitch && (abovePitch < 0 || p < abovePitch)) abovePitch = p;
      const int h = int(s.height()) * 6;
      if (std::abs(h - int(want.height)) <= 25) heightFit = want.height;
      if (closestHeight < 0 || std::abs(h - int(want.height)) < std::abs(closestHeight - int(want.height)))
        closestHeight = h;
      const int w = s.weight();
      if (w >= want.weight) weightUp = std::min(weightUp, w);
      if (w <= want.weight) weightDown = std::max(weightDown, w);
      weightMin = std::min(weightMin, w);
      weightMax = std::max(weightMax, w);
    }
    if (nearestPitch < 0) nearestPitch = abovePitch;
    const int height = heightFit >= 0 ? heightFit : closestHeight;
    // For a weight of 0 or more, this takes the lightest weight at or above it, else the heaviest
    // present. For a negative weight, it takes the heaviest at or below it, else the lightest.
    // Request 3 with weights 0 and 5 gives 5; with weights 0 and 1 it gives 1.
    int weight;
    if (want.weight >= 0)
      weight = weightUp != 99 ? weightUp : weightMax;
    else
      weight = weightDown != -99 ? weightDown : weightMin;

    // 3. spacing, with the pitch for fixed spacing
    t.spacing = want.spacing;
    // Pitch only constrains spacing 0. If that fails, spacing alone is tried, then spacing 0 with
    // the previous font's pitch, then spacing 0 with any pitch, and last no spacing constraint.
    t.pitch = (want.spacing == 0 && nearestPitch >= 0) ? uint16_t(nearestPitch) : kAny;
    int n = step();
    if (n == 0 && t.pitch != kAny) {
      t.pitch = kAny;
      n = step();
    }
    if (n == 0) {
      t.spacing = 0;
      t.pitch = was.inUse() ? was.pitch() : kAny;
      if ((n = step()) == 0) {
        t.pitch = kAny;
        if ((n = step()) == 0) {
          t.spacing = kAny;
          step();
        }
      }
    }
    // 4.-7. height, style, weight, typeface
    auto narrow = [&](auto& field, auto value) {
      if (done()) return;
      field = value;
      if (step() == 0) {
        field = kAny;
        step();
      }
    };
    if (height >= 0) narrow(t.height, uint16_t(height));
    narrow(t.style, want.style);
    // The sentinels stay only when no in-use slot was seen, and then weight is not used.
    if (weight != 99 && weight != -99) narrow(t.weight, weight);
    narrow(t.typeface, want.typeface);
    // 8. the lowest of those left
    if (!done()) {
      int first;
      if (countMatches(e, t, &first) > 0) chosen = first;
    }
  }
  becomesActive(e, which, chosen);
  setNational(e, which, chosen, want.symbolSet);
}

void selectBoth(Emulation& e) {
  selectFont(e, 0);
  selectFont(e, 1);
}

// Copies every attribute of the slot into the side's criteria, so a later selection by attributes
// lands on the same font. The height is stored times 6, capped at 65535. An unknown id or a slot
// in the other orientation changes nothing. Selection by id clears the side's national
// replacement.
void selectById(Emulation& e, int which, uint16_t id) {
  const int s = slotById(e, id);
  if (s < 0 || e.slots[size_t(s)].orientation() != e.current.orientation) return;
  const FontSlot& f = e.slots[size_t(s)];
  Criteria& k = which == 0 ? e.current.primary : e.current.secondary;
  k.symbolSet = f.symbolSet();
  k.spacing = uint16_t(f.spacing());
  k.pitch = f.pitch();
  k.height = uint16_t(std::min(65535, int(f.height()) * 6));
  k.style = uint16_t(f.style());
  k.weight = int16_t(f.weight());
  k.typeface = uint16_t(f.typeface());
  becomesActive(e, which, s);
  (which == 0 ? e.current.primaryNational : e.current.secondaryNational) = kNoNationalSet;
}

// Only a slot that was in use counts as a font edit. The id becomes kFreeSlot, so inUse and
// slotById stop seeing the slot. Reselection is left to the caller.
void freeSlot(Emulation& e, FontSlot& s) {
  if (s.inUse()) ++e.fontEdits;
  freeChars(e, s);
  s.id = kFreeSlot;
  s.status = 0;
  s.descriptor.fill(0);
}

void deleteTemporaryFonts(Emulation& e) {
  bool any = false;
  for (FontSlot& s : e.slots) {
    // Internal fonts and soft fonts marked kPermanent are kept. Reselection runs only if something
    // was freed.
    if (isSoft(s) && !(s.status & kPermanent)) {
      freeSlot(e, s);
      any = true;
    }
  }
  if (any) reselectDeleted(e);
}

// Ops act on the font with the current download id. 0 frees all soft fonts and 1 only the
// temporary ones. 2 frees the current font. 4 and 5 clear and set its kPermanent bit. 15 copies
// characters into it from the active secondary font (activeSlot[1]). Any other op does nothing.
void fontControl(Emulation& e, int op) {
  const int current = slotById(e, e.current.downloadFontId);
  FontSlot* s = current >= 0 ? &e.slots[size_t(current)] : nullptr;
  switch (op) {
    case 0:
    case 1:
      for (FontSlot& f : e.slots)
        if (isSoft(f) && (op == 0 || !(f.status & kPermanent))) freeSlot(e, f);
      reselectDeleted(e);
      break;
    case 2:
      if (s && isSoft(*s)) {
        freeSlot(e, *s);
        reselectDeleted(e);
      }
      break;
    case 4:
      if (s && isSoft(*s)) s->status &= uint16_t(~kPermanent);
      ++e.fontEdits;
      break;
    case 5:
      if (s && isSoft(*s)) s->status |= kPermanent;
      ++e.fontEdits;
      break;
    case 15: {
      const int from = e.activeSlot[1];
      // The copy needs a target other than the source and not in set kPc8.
      if (!s || from < 0 || from == current || s->symbolSet() == kPc8) break;
      ++e.fontEdits;
      const FontSlot& source = e.slots[size_t(from)];
      for (int c = 32; c < 256; ++c) {
        // Codes 32 to 127 are always copied, 160 to 255 only when the target's fontType is 1, and
        // 128 to 159 never. Characters the target already has are kept.
        if (c >= 128 && (c < 160 || s->fontType() != 1)) continue;
        const CharRecord* r = source.chars[size_t(c)];
        if (s->chars[size_t(c)] || !r) continue;
        const uint32_t bytes = r->rowBytes() * r->height;
        uint8_t* p = e.heap.alloc(sizeof(CharRecord) + bytes);
        // When the heap budget runs out the copy stops, and the characters copied so far stay.
        if (!p) break;
        // Header and rows are copied as one block, so every field of the record carries over
        // unchanged.
        std::memcpy(p, r, sizeof(CharRecord) + bytes);
        s->chars[size_t(c)] = reinterpret_cast<CharRecord*>(p);
      }
      break;
    }
    default: break;
  }
}

void fontDescriptorDownload(Emulation& e, const uint8_t* data, uint32_t n) {
  // Descriptors shorter than 26 bytes are ignored.
  if (n < 26) return;
  const uint16_t id = e.current.downloadFontId;
  int slot = slotById(e, id);
  if (slot < 0) {
    // With no slot holding the id, the highest-numbered free slot is taken. When none is free, the
    // download is dropped.
    for (int i = kFontSlots - 1; i >= 0 && slot < 0; --i)
      if (!e.slots[size_t(i)].inUse()) slot = i;
  }
  if (slot < 0) return;
  ++e.fontEdits;
  FontSlot& s = e.slots[size_t(slot)];
  freeChars(e, s);
  s.id = id;
  // The internal mark covers this one download only and is cleared at the end.
  s.status = e.internalMark ? kInternal : 0;
  s.descriptor.fill(0);
  // At most 64 bytes are kept. The fill before the copy leaves the rest zero, so fields a short
  // descriptor did not reach read as 0 after the swap.
  std::memcpy(s.descriptor.data(), data, std::min<uint32_t>(n, 64));
  for (int off : kWordFields) {
    const uint8_t hi = s.descriptor[size_t(off)], lo = s.descriptor[size_t(off) + 1];
    s.descriptor[size_t(off)] = lo;
    s.descriptor[size_t(off) + 1] = hi;
  }
  e.internalMark = false;
}

void characterDownload(Emulation& e, const uint8_t* data, uint32_t n) {
  const int slot = slotById(e, e.current.downloadFontId);
  // Only records whose first byte is 4 are taken. Byte 1 selects a new character (0) or a
  // continuation (1), both for code e.current.downloadChar in the font with the current download
  // id.
  if (slot < 0 || n < 2 || data[0] != 4) return;
  ++e.fontEdits;
  FontSlot& s = e.slots[size_t(slot)];
  CharRecord*& target = s.chars[e.current.downloadChar];
  auto be16 = [&](uint32_t off) { return uint16_t(data[off] << 8 | data[off + 1]); };
  if (data[1] == 1) {
    // A continuation: more rows of the current character.
    if (!target || target->width == 0) return;
    const uint32_t rowBytes = target->rowBytes();
    // Only whole rows are taken; trailing bytes short of a row are dropped. The height must stay
    // within 16 bits.
    const uint32_t rows = (n - 2) / rowBytes;
    if (rows == 0 || target->height + rows > 65535) return;
    const uint32_t old = rowBytes * target->height;
    // When the resize fails, the old record stays as it was.
    uint8_t* p = e.heap.resize(reinterpret_cast<uint8_t*>(target), sizeof(CharRecord) + old + rows * rowBytes);
    if (!p) return;
    target = reinterpret_cast<CharRecord*>(p);
    std::memcpy(target->bits() + old, data + 2, size_t(rows) * rowBytes);
    target->height = uint16_t(target->height + rows);
  } else {
    // A new character needs a 16-byte header whose bytes 2 and 3 are 14 and 1. The left and top
    // offsets are at 6 and 8, the width at 10, the row count at 12 and deltaX at 14, all
    // big-endian.
    if (data[1] != 0 || n < 16 || data[2] != 14 || data[3] != 1) return;
    const uint16_t width = be16(10);
    const uint32_t rowBytes = (uint32_t(width) + 7) / 8;
    // Rows are limited by both the header's count and the bytes received. Width 20 gives 3 bytes a
    // row, so 40 data bytes hold 13 rows even when the header says 50; the rest can come as
    // continuations.
    const uint32_t rows = rowBytes ? std::min<uint32_t>((n - 16) / rowBytes, be16(12)) : 0;
    // The old record for this code is freed first, so a failed allocation leaves the code with no
    // character.
    if (target) e.heap.free(reinterpret_cast<uint8_t*>(target));
    target = newRecord(e, rows * rowBytes);
    if (!target) return;
    target->orientation = data[4];
    target->leftOffset = int16_t(be16(6));
    target->topOffset = int16_t(be16(8));
    // A character without rows gets width 0, which also makes later continuations return early.
    target->width = rows ? width : 0;
    target->height = uint16_t(rows);
    target->deltaX = int16_t(be16(14));
    std::memcpy(target->bits(), data + 16, size_t(rows) * rowBytes);
  }
  // Dots past the width are not part of the character.
  if (const uint32_t spare = uint32_t(target->rowBytes()) * 8 - target->width; spare && target->width) {
    const uint8_t mask = uint8_t(0xFF << spare);
    for (uint32_t r = 0; r < target->height; ++r) target->bits()[(r + 1) * target->rowBytes() - 1] &= mask;
  }
}

void refreshActive(Emulation&, int) {}

}  // namespace pcl
