#include "device/options.h"

#include <charconv>

namespace device {

namespace {

bool parseNumber(std::string_view s, int* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && *out >= 72 && *out <= 2400;
}

}  // namespace

bool parseResolution(const std::string& text, Resolution* out) {
  const size_t x = text.find('x');
  if (x == std::string::npos) {
    int r;
    if (!parseNumber(text, &r)) return false;
    *out = {r, r};
    return true;
  }
  int rx, ry;
  if (!parseNumber(std::string_view(text).substr(0, x), &rx) || !parseNumber(std::string_view(text).substr(x + 1), &ry))
    return false;
  *out = {rx, ry};
  return true;
}

bool takeOutputOption(const std::vector<std::string>& args, size_t& i, DeviceOptions* options, std::string* error) {
  const std::string& a = args[i];
  if (a != "--out" && a != "--format" && a != "--resolution") return false;
  if (i + 1 >= args.size()) {
    *error = a + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (a == "--out") {
    options->outputFolder = value;
  } else if (a == "--format") {
    if (value == "png") options->format = ImageFormat::png;
    else if (value == "pbm") options->format = ImageFormat::pbm;
    else *error = "--format takes png or pbm, not " + value;
  } else if (!parseResolution(value, &options->forced)) {
    *error = "--resolution takes 300, 600x600, 800x300, 1200x600 and the like, not " + value;
  }
  return true;
}

}  // namespace device
