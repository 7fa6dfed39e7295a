/*
 * Converts a Type 1 font, given either already segmented or as text starting with %!, into the
 * segmented form. The output is a clear-text segment ending after the white space that follows
 * eexec, a binary segment of the encrypted part (hex-decoded when it starts with four hex digits),
 * an optional clear-text segment with the trailer of zeros and cleartomark, and then the 0x80 0x03
 * end marker. type1FontName separately reads the name literal after the first /FontName.
 */
#include "fontfiles/type1_segments.h"

#include <cstdint>

namespace platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendSegment(std::string& out, uint8_t type, std::string_view data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  out += static_cast<char>(0x80);
  out += static_cast<char>(type);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out.append(data);
}

}  // namespace

std::optional<std::string> type1FontName(std::string_view font) {
  size_t at = font.find("/FontName");
  if (at == std::string_view::npos) return std::nullopt;
  size_t p = at + 9;
  while (p < font.size() && isSpace(font[p])) ++p;
  if (p >= font.size() || font[p] != '/') return std::nullopt;
  size_t b = ++p;
  while (p < font.size() && !isSpace(font[p]) && font[p] != '/' && font[p] != '(' && font[p] != '[' && font[p] != '{' &&
         font[p] != '<')
    ++p;
  // An empty name, or one longer than 127 characters, gives no result.
  if (p == b || p - b > 127) return std::nullopt;
  return std::string(font.substr(b, p - b));
}

bool type1ToSegments(std::string_view font, std::string& out, std::string* error) {
  out.clear();
  // Input already starting with a 0x80 0x01 header is copied as it is, without being checked.
  if (font.size() >= 2 && static_cast<uint8_t>(font[0]) == 0x80 && static_cast<uint8_t>(font[1]) == 0x01) {
    out.assign(font);
    return true;
  }
  if (font.rfind("%!", 0) != 0) {
    if (error) *error = "not a Type 1 font (no %! at the start)";
    return false;
  }
  size_t eexec = font.find("eexec");
  if (eexec == std::string_view::npos) {
    if (error) *error = "no eexec section";
    return false;
  }
  size_t body = eexec + 5;
  // The encrypted part never starts with white space, so all of it belongs to the clear text.
  while (body < font.size() && isSpace(font[body])) ++body;

  // The trailer is 512 zeros (with line breaks) and cleartomark; counting exactly 512 zeros
  // back from cleartomark finds its start even when the encrypted bytes end in '0'.
  size_t trailer = font.size();
  size_t mark = font.rfind("cleartomark");
  if (mark != std::string_view::npos && mark > body) {
    size_t p = mark;
    int zeros = 0;
    // Counts back over at most 512 zeros, skipping white space, and stops early at any other
    // character, so the trailer begins at the earliest zero counted.
    while (p > body && zeros < 512) {
      char c = font[p - 1];
      if (c == '0')
        ++zeros;
      else if (!isSpace(c))
        break;
      --p;
    }
    // Without a cleartomark after the body, trailer stays at the end of the file and all the rest
    // is treated as encrypted.
    trailer = p;
  }
  std::string_view encrypted = font.substr(body, trailer - body);

  // Hexadecimal eexec text (the first four characters are hex digits) is decoded to bytes.
  bool hex = encrypted.size() >= 4;
  for (size_t i = 0; i < 4 && hex; ++i) hex = hexValue(encrypted[i]) >= 0;
  std::string binary;
  if (hex) {
    // high holds a pending first digit; an odd final digit is dropped.
    int high = -1;
    for (char c : encrypted) {
      if (isSpace(c)) continue;
      int v = hexValue(c);
      if (v < 0) {
        if (error) *error = "bad character in the hexadecimal eexec section";
        return false;
      }
      if (high < 0)
        high = v;
      else {
        binary += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
  } else {
    binary.assign(encrypted);
  }
  appendSegment(out, 1, font.substr(0, body));
  appendSegment(out, 2, binary);
  // The trailer becomes its own clear-text segment only when one was found.
  if (trailer < font.size()) appendSegment(out, 1, font.substr(trailer));
  out += static_cast<char>(0x80);
  out += static_cast<char>(0x03);
  return true;
}

}  // namespace platform
