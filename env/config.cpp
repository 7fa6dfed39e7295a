/*
 * Reads the interpreter's ini-style configuration into a Config and reads host values from the
 * registry. readConfiguration reads the file, up to kConfigBufferSize bytes and with one retry,
 * and hands the text to parseConfiguration, whose Reader walks it three times. Pass 1 reads
 * [printmanager] keys, counts font entries and reads the containment sections. Pass 2 needs the
 * port section name found in pass 1 to read that section's keys, and keeps the font lines. Pass 3
 * keeps the psalias lines, then finalChecks repairs values. readHostValues and vmSizeAccepted work
 * apart from the file.
 */
#include "env/config.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <fstream>

#include "env/messages.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "platform/provision.h"
#include "platform/registry.h"

namespace env {

namespace {

// Splits a line as strtok does: separators before a token are skipped, the
// one after it is consumed with it.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}
  // Skips leading separators, takes the token and consumes one separator after it, so rest()
  // starts just past it; for "a= b" with " =" the token is "a" and rest() is " b". Returns nullopt
  // when only separators remain.
  std::optional<std::string_view> next(std::string_view separators) {
    while (pos_ < line_.size() && separators.find(line_[pos_]) != std::string_view::npos) ++pos_;
    if (pos_ >= line_.size()) return std::nullopt;
    size_t start = pos_;
    while (pos_ < line_.size() && separators.find(line_[pos_]) == std::string_view::npos) ++pos_;
    std::string_view token = line_.substr(start, pos_ - start);
    if (pos_ < line_.size()) ++pos_;
    return token;
  }
  std::string_view rest() const { return line_.substr(pos_); }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

// Keys end at a blank or '='; values end at blanks, commas, semicolons, tabs or newlines, so a
// value may contain '='.
constexpr std::string_view kKeySeparators = " =";
constexpr std::string_view kValueSeparators = " ,;\t\n";

// The lines of the buffer: a line ends at LF or CR (CR takes the next byte
// with it); after 255 characters a line is split and the next character lost.
class IniLines {
 public:
  explicit IniLines(std::string_view text) : text_(text) {}
  // Returns empty lines too. For "ab\r\ncd" it yields "ab" and then "cd", the CR taking the LF
  // with it; a final CR leaves pos_ one past the end, which the size check above still treats as
  // the end.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < kIniLineMax && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    line = text_.substr(start, pos_ - start);
    if (pos_ < text_.size()) {
      bool cr = text_[pos_] == '\r';
      ++pos_;  // the terminator, or the lost character of an over-long line
      if (cr) ++pos_;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Signed integer: blanks, sign, digits of the base, up to the first other
// character; no digits give 0. Saturates instead of overflowing.
int32_t readNumber(std::string_view s, int base) {
  // Only spaces are skipped, not tabs; "  +" or "x" give 0.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // A "0x" prefix is accepted only in base 16, after the sign: "-0x1F" gives -31.
  if (base == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    int c = std::tolower(static_cast<unsigned char>(s[i]));
    int d = c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) break;
    // Capping at INT32_MAX+1 lets a negative value reach INT32_MIN exactly after negation, while a
    // positive one is clamped to INT32_MAX below.
    v = std::min<int64_t>(v * base + d, int64_t(INT32_MAX) + 1);
  }
  if (negative) v = -v;
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// none holds for lines before the first header; other is any header the reader does not use.
enum class Section { none, printmanager, truetypefonts, type1fonts, psalias, port, fileaccess, joblimits, other };

class Reader {
 public:
  Reader(Config& cfg, Messages& msgs, const ConfigOptions& options) : cfg_(cfg), msgs_(msgs), options_(options) {}

  // Pass 1 must finish first, since the port section can be recognised only once its name is in
  // cfg_.portSection. Without a name the fatal message is asked and pass 0 still keeps the font
  // lines.
  void run(std::string_view text) {
    pass(text, 1);
    bool portKnown = !cfg_.portSection.empty();
    if (!portKnown) msgs_.ask(kFatal, 46, kNoButtons);
    pass(text, portKnown ? 2 : 0);
    pass(text, 3);
    finalChecks();
  }

 private:
  // Fixed names are checked first, so a port section named like one of them is read as that
  // section. In pass 1 the port section still reads as other.
  Section sectionOf(std::string_view name) const {
    if (platform::equalsIgnoringCase(name, "printmanager")) return Section::printmanager;
    if (platform::equalsIgnoringCase(name, "truetypefonts")) return Section::truetypefonts;
    if (platform::equalsIgnoringCase(name, "type1fonts")) return Section::type1fonts;
    if (platform::equalsIgnoringCase(name, "psalias")) return Section::psalias;
    if (platform::equalsIgnoringCase(name, "fileaccess")) return Section::fileaccess;
    if (platform::equalsIgnoringCase(name, "joblimits")) return Section::joblimits;
    if (!cfg_.portSection.empty() && platform::equalsIgnoringCase(name, cfg_.portSection)) return Section::port;
    return Section::other;
  }

  // Pass 0 is the second pass without the port section.
  void pass(std::string_view text, int number) {
    // Each pass rescans the whole text and starts with no section.
    IniLines lines(text);
    std::string_view line;
    Section section = Section::none;
    while (lines.next(line)) {
      // Headers are recognised in every pass; "[Port1]" gives the token "Port1", and "[]" gives an
      // empty name, which falls to other.
      if (!line.empty() && line[0] == '[') {
        Tokens t(line);
        section = sectionOf(t.next("[]").value_or(std::string_view{}));
        continue;
      }
      switch (number) {
        case 1: firstPass(section, line); break;
        case 0:
        case 2: secondPass(section, line, number == 2); break;
        case 3:
          if (section == Section::psalias) keepFontLine(cfg_.aliasLines, "psalias", line);
          break;
      }
    }
  }

  // Later keys overwrite earlier ones, so the last occurrence wins.
  void firstPass(Section section, std::string_view line) {
    if (section == Section::truetypefonts || section == Section::type1fonts) {
      // Counts each line starting with "font" plus a digit and holding '=' in either font section,
      // so "font3=x" counts and "fonts=x" does not; a blank before "font" hides the line.
      if (line.find('=') != std::string_view::npos && platform::startsWithIgnoringCase(line, "font") &&
          line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[4])))
        ++cfg_.fontCapacity;
      return;
    }
    if (section == Section::fileaccess || section == Section::joblimits) return containmentLine(section, line);
    if (section != Section::printmanager) return;
    Tokens t(line);
    auto key = t.next(kKeySeparators);
    if (!key) return;
    if (platform::equalsIgnoringCase(*key, "orivexport")) {
      if (auto v = t.next(kValueSeparators)) keepText(cfg_.portSection, *v, 32, "orivexport", false);
    } else if (platform::equalsIgnoringCase(*key, "DravikDir")) {
      if (auto v = t.next(kValueSeparators)) keepText(cfg_.installFolder, *v, 128, "DravikDir", false);
    } else if (platform::equalsIgnoringCase(*key, "defaultpapersize")) {
      if (auto v = t.next(kValueSeparators)) {
        // An unknown paper name sets 0; a key without a value keeps the previous size.
        cfg_.defaultPaperSize = platform::equalsIgnoringCase(*v, "a4")           ? 2
                                : platform::equalsIgnoringCase(*v, "a4_lef")     ? 12
                                : platform::equalsIgnoringCase(*v, "letter_lef") ? 10
                                : platform::equalsIgnoringCase(*v, "tabloid")    ? 7
                                                                                 : 0;
      }
    }
  }

  void secondPass(Section section, std::string_view line, bool portKeys) {
    if (section == Section::truetypefonts) return keepFontLine(cfg_.fontLines, "truetypefonts", line);
    if (section == Section::type1fonts) return keepFontLine(cfg_.fontLines, "type1fonts", line);
    // In pass 0 portKeys is false, so only font lines are kept.
    if (section != Section::port || !portKeys) return;
    Tokens t(line);
    auto key = t.next(kKeySeparators);
    if (!key) return;
    if (platform::equalsIgnoringCase(*key, "ReadyString")) {
      // The rest of the line, blanks and all; a key without text keeps the old one.
      std::string_view rest = t.rest();
      if (!rest.empty()) keepText(cfg_.readyString, rest, 256, "ReadyString", true);
      return;
    }
    auto value = t.next(kValueSeparators);
    if (!value) return;  // a key without a value changes nothing
    struct NumberKey {
      std::string_view name;
      int32_t Config::*field;
      int base;
    };
    // The first entry whose name matches wins; only ox_flag is read as hexadecimal.
    static constexpr NumberKey kNumbers[] = {{"leftmargin", &Config::leftMargin, 10},
                                             {"topmargin", &Config::topMargin, 10},
                                             {"forcexres", &Config::forceXRes, 10},
                                             {"forceyres", &Config::forceYRes, 10},
                                             {"debug_ox", &Config::debugOx, 10},
                                             {"quiet", &Config::quiet, 10},
                                             {"laserpower", &Config::laserPower, 10},
                                             {"thickpaper", &Config::thickPaper, 10},
                                             {"ox_flag", &Config::oxFlag, 16},
                                             {"ox_kluge", &Config::oxKluge, 10},
                                             {"dkterntd", &Config::dkterntd, 10},
                                             {"dictbrackets", &Config::dictBrackets, 10},
                                             {"languagelevel", &Config::languageLevel, 10}};
    if (platform::equalsIgnoringCase(*key, "stdport")) {
      // Used only for printer family 2: "lpt2" gives 1, "lpt3" gives 2, and anything else,
      // including a value that isn't lpt and draws message 49, gives 0.
      if (options_.printerFamily != 2) return;
      if (!platform::startsWithIgnoringCase(*value, "lpt")) msgs_.consoleMessage(49);
      char c = value->size() > 3 ? (*value)[3] : '\0';
      cfg_.stdPort = c == '2' ? 1 : c == '3' ? 2 : 0;
      return;
    }
    for (const auto& k : kNumbers) {
      if (platform::equalsIgnoringCase(*key, k.name)) {
        cfg_.*k.field = readNumber(*value, k.base);
        return;
      }
    }
    if (platform::equalsIgnoringCase(*key, "dumpfname"))
      return keepText(cfg_.dumpFileName, *value, 64, "dumpfname", false);
    if (platform::equalsIgnoringCase(*key, "faxnum")) return keepText(cfg_.faxNumber, *value, 48, "faxnum", true);
    if (platform::equalsIgnoringCase(*key, "faxto")) return keepText(cfg_.faxTo, *value, 32, "faxto", true);
    if (platform::equalsIgnoringCase(*key, "faxfrom")) return keepText(cfg_.faxFrom, *value, 32, "faxfrom", true);
    if (platform::equalsIgnoringCase(*key, "delay_pcl_init")) cfg_.delayPclInit = readNumber(*value, 10);
  }

  // What contains jobs: each line of [fileaccess] names one more folder
  // jobs may read by its host path (the rest of the line, blanks kept);
  // [joblimits] has seconds=, pages= and outputbytes= (bytes to standard
  // output; 0: no limit), and memory= (megabytes of VM at level 2).
  void containmentLine(Section section, std::string_view line) {
    // Read only in pass 1, so these sections need no port section name.
    Tokens t(line);
    auto key = t.next(kKeySeparators);
    if (!key) return;
    if (section == Section::fileaccess) {
      // The first word is taken as a key and ignored; the folder is what follows it, so "dir =
      // /srv/data " keeps "/srv/data". Folders are appended in file order, duplicates included.
      std::string_view folder = t.rest();
      while (!folder.empty() && (folder.front() == ' ' || folder.front() == '=')) folder.remove_prefix(1);
      while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.remove_suffix(1);
      if (!folder.empty() && folder.front() == '/')
        cfg_.fileFolders.emplace_back(folder);
      else if (!folder.empty())
        msgs_.write("QVDrv.ini: [fileaccess] %s is no absolute folder, ignored\n", std::string(folder).c_str());
      return;
    }
    auto value = t.next(kValueSeparators);
    if (!value) return;
    // Negative values become 0. Memory is then clamped to 1..kMaxJobMemoryMB, so memory=0 gives 1
    // MB rather than no limit.
    const int32_t n = std::max(readNumber(*value, 10), 0);
    if (platform::equalsIgnoringCase(*key, "seconds"))
      cfg_.jobSeconds = uint32_t(n);
    else if (platform::equalsIgnoringCase(*key, "pages"))
      cfg_.jobPages = uint32_t(n);
    else if (platform::equalsIgnoringCase(*key, "outputbytes"))
      cfg_.jobOutputBytes = uint32_t(n);
    else if (platform::equalsIgnoringCase(*key, "memory"))
      cfg_.jobMemoryMB = uint32_t(std::clamp(n, 1, int32_t(kMaxJobMemoryMB)));
  }

  // A text setting of `field` bytes with its NUL. Display texts are cut;
  // names and paths are refused whole, since a cut one would name
  // something else.
  void keepText(std::string& out, std::string_view value, size_t field, const char* key, bool cut) {
    // With field 32, up to 31 characters are kept whole; 32 or more are cut to 31 or refused, and
    // a refused value leaves the previous text in place.
    if (value.size() < field) {
      out.assign(value);
    } else if (cut) {
      out.assign(value.substr(0, field - 1));
    } else {
      msgs_.write("QVDrv.ini: %s longer than %zu characters, ignored\n", key, field - 1);
    }
  }

  // TrueType and Type 1 lines go to one list in file order, each tagged with its section name; the
  // text after the key and one separator is kept as it stands.
  void keepFontLine(std::vector<FontLine>& out, const char* section, std::string_view line) {
    Tokens t(line);
    auto key = t.next(kKeySeparators);
    if (!key) return;
    out.push_back({section, std::string(*key), std::string(t.rest())});
  }

  // Runs once after all passes, so it sees the final values.
  void finalChecks() {
    if (cfg_.languageLevel != 1 && cfg_.languageLevel != 2) {
      msgs_.write("QVDrv.ini: languagelevel %d is neither 1 nor 2, 1 is used\n", int(cfg_.languageLevel));
      cfg_.languageLevel = 1;
    }
    if (cfg_.fontLines.empty()) msgs_.consoleMessage(50);
    cfg_.dkterntd = dkterntdStored(cfg_.dkterntd);
    if (cfg_.installFolder.empty()) msgs_.consoleMessage(51);
  }

  Config& cfg_;
  Messages& msgs_;
  const ConfigOptions& options_;
};

enum class ReadResult { ok, missing, failed };

// Missing covers a path that doesn't map, doesn't exist or won't open; only a read error during
// reading gives failed. The buffer is cleared first, so a retry starts empty.
ReadResult readInto(const platform::Root& root, const std::string& path, std::string& buffer, Messages& msgs) {
  buffer.clear();
  auto mapped = platform::mapPath(root, path);
  if (!mapped || !mapped->exists) return ReadResult::missing;
  std::ifstream f(mapped->path, std::ios::binary);
  if (!f) return ReadResult::missing;
  char piece[kConfigReadPiece];
  for (;;) {
    // Each read asks for at most the room left, so the buffer never exceeds kConfigBufferSize.
    size_t room = std::min(kConfigReadPiece, kConfigBufferSize - buffer.size());
    if (room == 0) {
      // Truncation is reported only when bytes really remain past the limit; a file of exactly the
      // limit reads silently.
      if (f.peek() != std::char_traits<char>::eof())
        msgs.write("QVDrv.ini: only the first %zu bytes are read\n", kConfigBufferSize);
      break;
    }
    f.read(piece, std::streamsize(room));
    std::streamsize got = f.gcount();
    if (f.bad()) {
      msgs.write("can't read %s, length=%d\n", path.c_str(), int(buffer.size()));
      return ReadResult::failed;
    }
    // A short read at end of file sets fail but not bad, so the next read gets 0 bytes and ends
    // the loop here.
    if (got <= 0) break;
    buffer.append(piece, size_t(got));
    msgs.write("%lu\n", static_cast<unsigned long>(buffer.size()));
  }
  return ReadResult::ok;
}

}  // namespace

// Clamps to 0..63, shifts left one bit and sets bit 0 when needed to make the count of one bits
// odd: 3 gives 6, which has two ones, so 7; 7 gives 14, already with three ones, so 14; a negative
// value gives 1.
int32_t dkterntdStored(int32_t value) {
  uint32_t v = uint32_t(std::clamp(value, 0, 63)) * 2;
  if (std::popcount(v) % 2 == 0) v |= 1;
  return int32_t(v);
}

// The text is cut to kConfigBufferSize, the same limit readConfiguration applies to the file.
void parseConfiguration(Config& cfg, std::string_view text, Messages& msgs, const ConfigOptions& options) {
  Reader(cfg, msgs, options).run(text.substr(0, std::min(text.size(), kConfigBufferSize)));
}

void readConfiguration(Config& cfg, const platform::Root& root, Messages& msgs, const ConfigOptions& options) {
  std::string path = platform::windowsJoin(platform::kWindowsFolder, platform::kConfigFileName);
  std::string buffer;
  // Either result other than ok triggers one wait, if retryWait is set, and one more read. A
  // second failure leaves cfg unchanged.
  if (readInto(root, path, buffer, msgs) != ReadResult::ok) {
    if (options.retryWait) options.retryWait();
    if (readInto(root, path, buffer, msgs) != ReadResult::ok) {
      msgs.write("QVDrv.ini file %s, NOT FOUND\n", path.c_str());
      return;
    }
  }
  if (buffer.empty()) {
    msgs.write("Cannot read QVDrv.ini\n");
    return;
  }
  parseConfiguration(cfg, buffer, msgs, options);
}

// Each registry value is optional and stays empty when absent; debugOutput is true only when Debug
// Output is present and nonzero.
HostValues readHostValues(const platform::Root& root) {
  HostValues out;
  platform::Registry reg = platform::Registry::forRoot(root);
  platform::RegKey key;
  const platform::RegResult opened = reg.openKey(platform::kInterpreterKey, key);
  // Without the key, only damaged, error and debugAccess are set; damaged tells a damaged registry
  // from a key that is just missing.
  if (opened != platform::RegResult::ok) {
    out.damaged = opened == platform::RegResult::damaged;
    out.error = reg.lastError().empty() ? "no interpreter key in the registry" : reg.lastError();
    out.debugAccess = std::string(kDefaultDebugAccess);
    return out;
  }
  auto debug = reg.readDword(key, "Debug Output");
  out.debugOutput = debug && *debug != 0;
  out.vm = reg.readDword(key, "VM");
  out.fbSize = reg.readDword(key, "FBSize");
  out.pcMajor = reg.readDword(key, "PCMajor");
  out.pcMinor = reg.readDword(key, "PCMinor");
  out.debugAccess = reg.readString(key, kDebugAccessValue, 256).value_or(std::string(kDefaultDebugAccess));
  out.exitserverPassword = platform::readExitserverPassword(root);
  return out;
}

// Both bounds are inclusive.
bool vmSizeAccepted(uint32_t vm) { return vm >= kMinVM && vm <= platform::kMaxVmForNodeIndices; }

}  // namespace env
