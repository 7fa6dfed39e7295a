/*
 * Runs a console print program. A menu offers Open, the recent files and About, and opening a file
 * records it in the recent list. The print dialog then chooses a printer and a copy count, and
 * printFile sends the job while the view's callbacks report status and progress on the error
 * stream. Prompts and answers use the in and out streams, and reports go to err. Options can fix
 * the printer or the copies in advance, or turn prompting off.
 */
#include "fileprinter/app.h"

#include <unistd.h>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fileprinter/recent_files.h"
#include "platform/ascii.h"

namespace fileprinter {

namespace fs = std::filesystem;

namespace {

// Characters kept from one typed line; the rest of the line is read and discarded.
constexpr size_t kMaxLine = 4096;
constexpr int kMaxCopies = 999;

// Accepts 1 to 3 digits whose value is 1..999, so "07" gives 7 while "0", "1000" and "+5" are
// rejected.
std::optional<int> parseCount(const std::string& s) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > kMaxCopies) return std::nullopt;
  return v;
}

}  // namespace

std::optional<PrinterChoice> defaultPrinter(const std::vector<PrinterChoice>& printers, const std::string& path) {
  if (printers.empty()) return std::nullopt;
  char first = 0;
  std::ifstream f(path, std::ios::binary);
  // Skips up to 64 leading whitespace characters. A file that begins with ESC is sent to the
  // printer on port "DKCL:", and any other file to "DKS:". If no printer matches the port, or the
  // file cannot be read, the first listed printer is used.
  for (int i = 0; i < 64 && f.get(first) && (first == ' ' || first == '\n' || first == '\r' || first == '\t'); ++i) {}
  const std::string_view port = first == 0x1B ? "DKCL:" : "DKS:";
  for (const auto& p : printers)
    if (platform::equalsIgnoringCase(p.port, port)) return p;
  return printers.front();
}

App::App(platform::Root root, const RawPrinterCalls& calls, AppOptions options, std::FILE* in, std::FILE* out,
         std::FILE* err)
    : root_(std::move(root)), calls_(calls), options_(std::move(options)), in_(in), out_(out), err_(err) {}

std::optional<std::string> App::readLine() {
  // Flushed so that the prompt appears before input is awaited.
  std::fflush(out_);
  std::string s;
  int c;
  while ((c = std::fgetc(in_)) != EOF && c != '\n')
    if (s.size() < kMaxLine && c != '\r') s += char(c);
  // nullopt only at end of input with nothing read, so a last line without a newline is still
  // returned.
  if (c == EOF && s.empty()) return std::nullopt;
  return s;
}

// The print dialog: the printer and the number of copies. nullopt: Cancel.
std::optional<PrintRequest> App::printDialog(const std::string& path) {
  PrintRequest r;
  r.path = path;
  r.title = fs::path(path).filename().string();
  r.copies = options_.copies.value_or(1);
  const std::vector<PrinterChoice> printers = calls_.list(root_);
  // A printer named in advance that is not in the list keeps only its name. The dialog returns
  // without prompting when prompting is off or the copies are also fixed. With prompting on and no
  // copy count, both questions are still asked, and the named printer is the default.
  if (options_.printer) {
    // A printer named in advance is opened by that name, found or not.
    r.printer.name = *options_.printer;
    for (const auto& p : printers)
      if (platform::equalsIgnoringCase(p.name, *options_.printer)) r.printer = p;
    if (!options_.prompts || options_.copies) return r;
  } else if (auto p = defaultPrinter(printers, path)) {
    r.printer = *p;
  }
  if (!options_.prompts) return r;
  std::fprintf(out_, "Print \"%s\"\n", r.title.c_str());
  for (size_t i = 0; i < printers.size(); ++i)
    std::fprintf(out_, "  %zu  %s on %s\n", i + 1, printers[i].name.c_str(), printers[i].port.c_str());
  // An empty answer keeps the bracketed default. A 1-based number or a printer name (case ignored)
  // chooses a printer. "c", "cancel" or end of input cancels the whole dialog.
  for (;;) {
    std::fprintf(out_, "Printer (number or name, c to cancel) [%s]: ", r.printer.name.c_str());
    auto typed = readLine();
    if (!typed || *typed == "c" || platform::equalsIgnoringCase(*typed, "cancel")) return std::nullopt;
    if (typed->empty()) break;
    bool found = false;
    for (size_t i = 0; i < printers.size() && !found; ++i)
      if (*typed == std::to_string(i + 1) || platform::equalsIgnoringCase(*typed, printers[i].name))
        r.printer = printers[i], found = true;
    if (found) break;
    std::fprintf(out_, "No such printer.\n");
  }
  for (;;) {
    std::fprintf(out_, "Number of copies (1 to %d, c to cancel) [%d]: ", kMaxCopies, r.copies);
    auto typed = readLine();
    if (!typed || *typed == "c" || platform::equalsIgnoringCase(*typed, "cancel")) return std::nullopt;
    if (typed->empty()) break;
    // An invalid count repeats the question and leaves the default unchanged.
    if (auto n = parseCount(*typed)) {
      r.copies = *n;
      break;
    }
    std::fprintf(out_, "Type a number from 1 to %d.\n", kMaxCopies);
  }
  return r;
}

PrintView App::view() {
  PrintView v;
  v.message = [this](std::string_view text) {
    std::fprintf(err_, "%s: %.*s\n", kProgramTitle.data(), int(text.size()), text.data());
  };
  v.status = [this](std::string_view title, std::string_view printer, std::string_view onPort) {
    std::fprintf(err_, "%s: Printing %.*s %.*s on the %.*s\n", kProgramTitle.data(), int(title.size()), title.data(),
                 int(onPort.size()), onPort.data(), int(printer.size()), printer.data());
  };
  // Shared so that every copy of the progress callback sees the same time of the last line.
  auto last = std::make_shared<std::chrono::steady_clock::time_point>();
  v.progress = [this, last](uint64_t sent, uint64_t total, int copy, bool done) {
    const auto now = std::chrono::steady_clock::now();
    if (options_.progressBar) {
      constexpr int width = 30;
      // For example, 500 of 2000 bytes fills 500*30/2000 = 7 of 30 cells. With a total of 0 the
      // bar is empty until done, then full.
      const int filled = total ? int(std::min<uint64_t>(width, sent * width / total)) : (done ? width : 0);
      std::fprintf(err_, "\r[%-*s] copy %d: %llu of %llu bytes sent", width, std::string(size_t(filled), '#').c_str(),
                   copy, static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total));
      if (done) std::fputc('\n', err_);
    } else if (done || (sent != total && (*last == std::chrono::steady_clock::time_point() ||
                                          now - *last >= std::chrono::milliseconds(250)))) {
      // Lines: the first block, then four a second at most, and the end of each copy.
      std::fprintf(err_, "%s: copy %d: %llu of %llu bytes sent%s\n", kProgramTitle.data(), copy,
                   static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total), done ? "" : " ...");
      *last = now;
    }
    // Reset after each copy, so the first block of the next copy is printed at once.
    if (done) *last = std::chrono::steady_clock::time_point();
    std::fflush(err_);
  };
  return v;
}

PrintResult App::openDocument(const std::string& path) {
  // The document keeps the file's path; an existing, readable file prints at once.
  std::error_code ec;
  // Character files such as devices are accepted besides regular files; a stat error counts as
  // neither.
  if (!fs::is_regular_file(path, ec) && !fs::is_character_file(path, ec)) {
    std::fprintf(err_, "%s: %s (%s)\n", kProgramTitle.data(), kCannotOpenFile.data(), path.c_str());
    return PrintResult::failed;
  }
  if (::access(path.c_str(), R_OK) != 0) {
    std::fprintf(err_, "%s: %s (%s)\n", kProgramTitle.data(), kCannotOpenFile.data(), path.c_str());
    return PrintResult::failed;
  }
  std::string absolute = fs::absolute(path, ec).string();
  std::string error;
  // The absolute path is recorded if it can be formed, otherwise the path as typed. A failure to
  // record it is only reported, and printing goes on.
  if (!addRecentFile(root_, ec ? path : absolute, &error))
    std::fprintf(err_, "%s: the recent-file list is not kept: %s\n", kProgramTitle.data(), error.c_str());
  auto request = printDialog(path);
  if (!request) return PrintResult::cancelled;
  printing_ = false;
  // userAbort_ is passed so that printFile can see a cancel made while the job is running.
  const PrintResult result = printFile(root_, calls_, *request, view(), userAbort_);
  printing_ = true;
  if (result == PrintResult::cancelled) std::fprintf(err_, "%s: printing cancelled\n", kProgramTitle.data());
  return result;
}

void App::about() { std::fprintf(out_, "About QV Send\n  QV Send Version 1.0\n  Veltrane\n"); }

int App::runMenu() {
  // Becomes 1 after any open fails and stays 1 until the menu ends.
  int status = 0;
  for (;;) {
    // Reloaded on every turn, so files just opened show up in the next menu.
    const std::vector<std::string> recent = loadRecentFiles(root_);
    std::fprintf(out_, "\n%s\nFile: o Open...", kProgramTitle.data());
    for (size_t i = 0; i < recent.size(); ++i) std::fprintf(out_, "  %zu %s", i + 1, recent[i].c_str());
    std::fprintf(out_, "  x Exit\nView: t Toolbar (%s)  s Status Bar (%s)   Help: a About QV Send...\n> ",
                 toolbar_ ? "on" : "off", statusBar_ ? "on" : "off");
    auto typed = readLine();
    if (!typed || *typed == "x" || platform::equalsIgnoringCase(*typed, "exit")) return status;
    const std::string& t = *typed;
    if (t == "o" || platform::equalsIgnoringCase(t, "open")) {
      std::fprintf(out_, "File name: ");
      auto name = readLine();
      if (!name) return status;
      if (!name->empty() && openDocument(*name) == PrintResult::failed) status = 1;
    } else if (t.size() == 1 && t[0] >= '1' && t[0] <= '4') {
      const size_t i = size_t(t[0] - '1');
      if (i < recent.size() && openDocument(recent[i]) == PrintResult::failed) status = 1;
    } else if (t == "a" || platform::equalsIgnoringCase(t, "about")) {
      about();
    } else if (t == "t") {
      // The toolbar and status-bar switches change only the on/off labels shown in the menu.
      toolbar_ = !toolbar_;
    } else if (t == "s") {
      statusBar_ = !statusBar_;
    } else if (!t.empty()) {
      std::fprintf(out_, "Unknown command: %s\n", t.c_str());
    }
  }
}

}  // namespace fileprinter
