/*
 * Turns command-line text into an image format and a device resolution, where a resolution is one
 * number for both axes or two joined by a lowercase x.
 */
#include "device/options.h"

#include <charconv>

namespace device {

namespace {

bool parseNumber(std::string_view s, int* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The whole text must be one integer from 72 to 2400, so "300dpi" and "60" both fail.
  return ec == std::errc() && end == s.data() + s.size() && *out >= 72 && *out <= 2400;
}

}  // namespace

bool parseImageFormat(const std::string& text, ImageFormat* out) {
  std::string lower;
  // Only ASCII capitals are folded, so "PNG" and "Png" match.
  for (char c : text) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "png")
    *out = ImageFormat::png;
  else if (lower == "pbm")
    *out = ImageFormat::pbm;
  else
    return false;
  return true;
}

bool parseResolution(const std::string& text, Resolution* out) {
  const size_t x = text.find('x');
  if (x == std::string::npos) {
    int r;
    if (!parseNumber(text, &r)) return false;
    *out = {r, r};
    return true;
  }
  int rx, ry;
  // The text splits at the first x: "1200x600" gives 1200 and 600, while "600X600" fails as one
  // number.
  if (!parseNumber(std::string_view(text).substr(0, x), &rx) || !parseNumber(std::string_view(text).substr(x + 1), &ry))
    return false;
  *out = {rx, ry};
  return true;
}

}  // namespace device
