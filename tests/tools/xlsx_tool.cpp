// tabvell_xlsx_tool: a test-only command-line front to the XLSX loader and
// writer, so that Python tests can hand what we save to openpyxl before the
// Python module opens and saves files itself. Never installed.
//
//   resave IN OUT     loads IN and saves the workbook to OUT
//
// A file that does not load exits with status 1 and the loader's error on
// stderr (the caller decides whether that is expected); any other failure
// exits with status 2.
#include <iostream>
#include <string>

#include "xlsx/reader/loader.h"
#include "xlsx/writer/xlsx_writer.h"

int main(int argc, char** argv) {
  using namespace tabvell;
  if (argc != 4 || std::string(argv[1]) != "resave") {
    std::cerr << "usage: tabvell_xlsx_tool resave IN OUT\n";
    return 2;
  }
  auto loaded = xlsx::open_xlsx_path(argv[2]);
  if (!loaded) {
    std::cerr << loaded.error().display() << "\n";
    return 1;
  }
  auto saved = xlsx::write_xlsx_file(loaded->workbook, argv[3]);
  if (!saved) {
    std::cerr << saved.error().display() << "\n";
    return 2;
  }
  return 0;
}
