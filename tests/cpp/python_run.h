// Running the Python scripts beside the C++ tests (writers and readers of
// the peer libraries) with $PYTHON, python3 by default.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tabvell::test {

struct PythonRun {
  int status = -1;  // exit code, or -1 when the program did not exit
  std::string out;  // what it printed, errors included
};

// Runs tests/cpp/<script> (a path such as "xlsx/loader_interop_gen.py")
// with `args`.
inline PythonRun run_python(const std::string& script, const std::string& args) {
  const char* python = std::getenv("PYTHON");
  const std::string command = std::string(python ? python : "python3") + " " + TABVELL_SOURCE_DIR +
                              "/tests/cpp/" + script + " " + args + " 2>&1";
  PythonRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace tabvell::test
