/*
 * Tells PDF job files by their leading "%PDF" bytes and turns them into PostScript by running
 * pdftops as a child process. convertPdf first reserves a temporary file name with mkstemp, then
 * spawns pdftops with /dev/null as its standard input and its standard output sent to standard
 * error, and waits for it to end. On any failure it removes the temporary file and puts the cause
 * in *error.
 */
#include "host/pdf_input.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace host {

bool looksLikePdf(std::string_view head) { return head.starts_with("%PDF"); }

bool convertPdf(const std::string& pdf, int level, std::string* psFile, std::string* error) {
  std::string name = (std::filesystem::temp_directory_path() / "qvox32-pdf-XXXXXX").string();
  // mkstemp rewrites the trailing X's of name in place, so name must stay writable; the descriptor
  // is closed at once because pdftops opens the file by its name.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return *error = std::string("cannot make a temporary file: ") + std::strerror(errno), false;
  ::close(fd);
  // pdftops writes its own complaints to standard error, which the user sees.
  std::vector<std::string> words{"pdftops", level >= 2 ? "-level2" : "-level1", "-q", pdf, name};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Its standard output would mix with the job's.
  posix_spawn_file_actions_adddup2(&fa, 2, 1);
  pid_t pid = 0;
  // posix_spawnp searches PATH and returns an error number instead of setting errno, which is why
  // spawned is compared with ENOENT below.
  const int spawned = posix_spawnp(&pid, "pdftops", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  if (spawned == 0) {
    // A wait cut short by a signal is retried, so status always belongs to the finished child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  const bool ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(name, ec);
    // Both a spawn that finds no program and a child exit status of 127 are reported as pdftops
    // not being installed.
    if (spawned == ENOENT || (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127))
      *error = "is a PDF file; printing it needs poppler's pdftops (install poppler-utils)";
    else if (spawned != 0)
      *error = std::string("is a PDF file; pdftops could not be started: ") + std::strerror(spawned);
    else
      *error = "is a PDF file that pdftops could not turn into PostScript";
    return false;
  }
  *psFile = name;
  return true;
}

}  // namespace host
