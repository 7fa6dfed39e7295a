// Which host files a job may open by name. Windows names resolve inside the
// root's drive folders; a plain host path (this platform's extension) is
// allowed only when it leads there too, or into a folder the configuration
// opens to jobs, or when it is the job's own file. Symbolic links are
// resolved before the check, and the file actually opened is checked again.
// Jobs cannot change the policy: it comes from QVDrv.ini at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct FilePolicy {
  std::filesystem::path root;                  // its drive_* folders are open to jobs; empty: none
  std::vector<std::filesystem::path> folders;  // more folders open to jobs (QVDrv.ini [fileaccess])
  std::string jobFile;                         // the job's own file, named by whoever started the job
  // The machine's font files that the links of the root's font folder lead
  // to (provisioning links the free fonts there), resolved.
  std::vector<std::filesystem::path> linkedFonts;

  // Sets the root and the folders, resolved once, and finds the font links.
  void configure(const std::filesystem::path& systemRoot, const std::vector<std::string>& openFolders);
  // True when a job may open the disk file `name` (a Windows name or a host path).
  bool admitsName(std::string_view name) const;
  // True when the open file descriptor refers to a file a job may read.
  bool admitsDescriptor(int fd) const;
  // True when the resolved host path lies in a folder open to jobs.
  bool admitsPath(const std::filesystem::path& resolved) const;
};

}  // namespace core
