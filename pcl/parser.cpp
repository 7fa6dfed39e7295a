// The byte-level state machine: printable text, control codes, escape
// sequences with their value fields, and the data that some sequences
// carry.
#include <algorithm>
#include <cstring>

#include "pcl/internal.h"

namespace pcl {

namespace {

bool isValueByte(uint8_t b) { return (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.'; }

void resetValue(Parser& p) {
  p.value = Value{};
  p.inFraction = false;
}

void addToSequence(Parser& p, uint8_t b) {
  if (p.sequence.size() < kSequenceMax) {
    p.sequence.push_back(char(b));
  } else {
    p.sequenceCut = true;
    p.sequence.back() = char(b);  // the last byte (the terminator) is always kept
  }
}

void takeValueByte(Parser& p, uint8_t b) {
  Value& v = p.value;
  if (b == '+' || b == '-') {
    v.sign = true;
    v.negative = b == '-';
  } else if (b == '.') {
    p.inFraction = true;
  } else if (p.inFraction) {
    if (v.fractionDigits < 5) {
      v.fraction = v.fraction * 10 + uint32_t(b - '0');
      ++v.fractionDigits;
    }
  } else {
    v.whole = std::min(v.whole * 10 + (b - '0'), 65535);
  }
}

// The data a sequence announces (its count is the value of its last parameter).
bool carriesData(uint8_t paramChar, uint8_t group, uint8_t letter) {
  return (letter == 'W' && ((paramChar == '*' && (group == 'b' || group == 'v')) ||
                            ((paramChar == '(' || paramChar == ')') && group == 's'))) ||
         (letter == 'X' && paramChar == '&' && group == 'p');
}

// A complete sequence while a macro is being defined: stored, apart from
// the end of the definition.
void sequenceWhileRecording(Emulation& e, uint8_t letter) {
  Parser& p = e.parser;
  const std::string& s = p.sequence;
  if (s.size() >= 5 && s.compare(0, 4, "\x1b&f1") == 0 && (s[4] == 'X' || s[4] == 'x')) {
    std::string rest = s;
    macroControl(e, 1);
    parseNested(e, reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
    return;
  }
  recordBytes(e, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  if (carriesData(p.paramChar, p.group, letter) && p.value.whole > 0) {
    p.dataLeft = uint32_t(p.value.whole);
    p.dataKind = kDataRecord;
  }
}

void normalByte(Emulation& e, uint8_t b) {
  Parser& p = e.parser;
  if (e.current.displayFunctions) {
    // Everything prints; ESC Z (printed too) ends the display.
    printChar(e, b, true);
    if (p.displayEscape && b == 'Z') e.current.displayFunctions = 0;
    p.displayEscape = b == 27;
    return;
  }
  if (b == 27) {
    p.state = ParseState::escape;
    p.sequence.assign(1, char(27));
    p.sequenceCut = false;
    return;
  }
  if (e.recording) {
    recordBytes(e, &b, 1);
    return;
  }
  if (b >= 8 && b <= 15 && b != 11) {
    controlCode(e, b);
  } else {
    printChar(e, b);
  }
}

}  // namespace

void parseByte(Emulation& e, uint8_t b) {
  Parser& p = e.parser;
  if (p.dataLeft > 0) {
    dataByte(e, b);
    return;
  }
  switch (p.state) {
    case ParseState::normal: normalByte(e, b); return;
    case ParseState::escape:
      if (b >= 48 && b <= 126) {
        addToSequence(p, b);
        p.state = ParseState::normal;
        if (e.recording) {
          recordBytes(e, reinterpret_cast<const uint8_t*>(p.sequence.data()), p.sequence.size());
        } else {
          dispatchTwoChar(e, b);
        }
      } else if (b >= 33 && b <= 47) {
        addToSequence(p, b);
        p.state = ParseState::parameterised;
        p.paramChar = b;
        p.group = 0;
        p.firstAfterParam = true;
        p.pendingCount = 0;
        resetValue(p);
      } else {
        p.state = ParseState::normal;
        normalByte(e, b);
      }
      return;
    case ParseState::parameterised: {
      const bool first = p.firstAfterParam;
      p.firstAfterParam = false;
      if (b == ' ') return;
      if (isValueByte(b)) {
        addToSequence(p, b);
        takeValueByte(p, b);
        return;
      }
      if (b >= 96 && b <= 126) {
        addToSequence(p, b);
        if (first) {
          p.group = b;
          return;
        }
        // Kept until the terminator (a command of more parameters than
        // any printer takes loses the extra ones).
        if (!e.recording && p.pendingCount < p.pending.size()) p.pending[p.pendingCount++] = {uint8_t(b - 32), p.value};
        resetValue(p);
        return;
      }
      if (b >= 64 && b <= 94) {
        addToSequence(p, b);
        p.state = ParseState::normal;
        if (e.recording) {
          sequenceWhileRecording(e, b);
        } else {
          const Value v = p.value;
          const uint8_t count = p.pendingCount;
          p.pendingCount = 0;
          for (uint8_t i = 0; i < count; ++i) {
            const Parser::Pending param = p.pending[i];
            dispatchParameter(e, p.paramChar, p.group, param.letter, param.value);
          }
          dispatchParameter(e, p.paramChar, p.group, b, v);
        }
        return;
      }
      p.state = ParseState::normal;
      normalByte(e, b);
      return;
    }
  }
}

void parseBytes(Emulation& e, const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n && !e.stopped) {
    Parser& p = e.parser;
    if (p.dataLeft > 0 && (p.dataKind == kDataRaster || p.dataKind == kDataCharacter || p.dataKind == kDataFont)) {
      // A raster row or a download arrives in one piece.
      const size_t take = std::min<size_t>(p.dataLeft, n - i);
      p.data.insert(p.data.end(), data + i, data + i + take);
      p.dataLeft -= uint32_t(take);
      i += take;
      if (p.dataLeft == 0) finishData(e);
      continue;
    }
    if (p.dataLeft > 0 && p.dataKind == kDataSkip) {
      const size_t take = std::min<size_t>(p.dataLeft, n - i);
      p.dataLeft -= uint32_t(take);
      i += take;
      if (p.dataLeft == 0) finishData(e);
      continue;
    }
    parseByte(e, data[i++]);
  }
}

void parseNested(Emulation& e, const uint8_t* data, size_t n) {
  Parser saved = std::move(e.parser);
  e.parser = Parser{};
  parseBytes(e, data, n);
  // A sequence or a transfer the bytes left unfinished ends here.
  if (e.parser.dataLeft > 0) finishData(e);
  e.parser = std::move(saved);
}

void endJob(Emulation& e) {
  // What arrived of a cut-off transfer is used; a cut-off sequence is dropped.
  if (e.parser.dataLeft > 0) finishData(e);
  e.parser = Parser{};
  if (e.recording) macroControl(e, 1);
  if (e.pageMarked) ejectPage(e);
}

}  // namespace pcl
