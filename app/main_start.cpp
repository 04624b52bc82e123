// The command `pelorin` of the Linux edition: it only picks the program
// that runs this command line and becomes it (exec: the same process,
// arguments and environment). Without arguments that is the window's GTK
// program, at once; with any, the commands' program (app/main_linux.cpp),
// which loads no GTK and hands the window to the GTK program itself. It
// links the C library alone, so that neither way pays for the other's
// libraries.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ui/texts.h"

namespace {

// Beside this program in the build tree, in the libexec folder once
// installed (found from this program's own place, never through PATH or
// the environment). False when the path does not fit.
bool ProgramPath(const char *name, char (&path)[PATH_MAX]) {
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  char *slash = std::strrchr(path, '/');
  if (!slash) return false;
  slash[1] = '\0';
  const std::size_t folder = std::strlen(path);
  if (std::snprintf(path + folder, sizeof path - folder, "%s", name) >= static_cast<int>(sizeof path - folder))
    return false;
  if (access(path, X_OK) == 0) return true;
  path[folder] = '\0';
  return std::snprintf(path + folder, sizeof path - folder, "%s/%s", PELORIN_LIBEXEC_FROM_BINDIR, name) <
         static_cast<int>(sizeof path - folder);
}

} // namespace

int main(int argc, char **argv) {
  const char *name = argc <= 1 ? PELORIN_GTK_PROGRAM_NAME : PELORIN_COMMAND_PROGRAM_NAME;
  char path[PATH_MAX];
  if (ProgramPath(name, path)) {
    execv(path, argv);
  } else {
    std::snprintf(path, sizeof path, "%s", name);
  }
  const char *program = argc > 0 && argv[0][0] ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : (argc > 0 && argv[0][0] ? argv[0] : "pelorin");
  std::fprintf(stderr, pelorin::texts::kProgramMissing, program, path, std::strerror(errno));
  return 1;
}
