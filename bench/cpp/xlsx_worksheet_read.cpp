// Reads the sheet part of a 1,000,000-cell workbook (numbers, shared strings,
// dates with a date style, one formula in ten cells of a column) into a
// worksheet, streaming the part out of its Deflate-compressed zip entry, and
// prints the cells per second. In the same run and over the same entry it
// times what every reader pays anyway - inflating the entry - and the bare
// event walk of our XML reader and of expat (the peer), so that the reader's
// own share is visible. Best of several runs, in thread CPU time.
//
//   bench_xlsx_worksheet_read [rows] [repetitions]
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/xml/stream_reader.h"
#include "core/worksheet.h"
#include "opc/package.h"
#include "ooxml/attribute_values.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/worksheet_reader.h"
#include "xlsx/styles/styles_reader.h"
#include "timing.h"
#include "xlsx_fixture_parts.h"

namespace {

using namespace tabvell;

constexpr int kColumns = 10;

std::string column_name(int c) { return std::string(1, static_cast<char>('A' + c)); }

// A sheet as spreadsheet programs write it: each row's cells with their
// references; numbers with up to 15 significant digits, shared strings, date
// serials with a date style, integers, and every tenth row a formula.
std::string make_sheet(int rows) {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
      "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  doc.reserve(static_cast<std::size_t>(rows) * kColumns * 40);
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  char buf[128];
  for (int r = 1; r <= rows; ++r) {
    doc += "<row r=\"" + std::to_string(r) + "\" spans=\"1:10\">";
    for (int c = 0; c < kColumns; ++c) {
      const std::string ref = column_name(c) + std::to_string(r);
      switch (c % 5) {
        case 0:
        case 1:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\"><v>%.12g</v></c>", ref.c_str(),
                        static_cast<double>(next() % 100000000) / 1000.0);
          break;
        case 2:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\" t=\"s\"><v>%d</v></c>", ref.c_str(),
                        static_cast<int>(next() % 1000));
          break;
        case 3:
          std::snprintf(buf, sizeof buf, "<c r=\"%s\" s=\"1\"><v>%d</v></c>", ref.c_str(), 43831 + r % 3000);
          break;
        default:
          if (r % 10 == 0) {
            std::snprintf(buf, sizeof buf, "<c r=\"%s\"><f>A%d+B%d</f><v>%d</v></c>", ref.c_str(), r, r, r * 2);
          } else {
            std::snprintf(buf, sizeof buf, "<c r=\"%s\"><v>%d</v></c>", ref.c_str(), r);
          }
          break;
      }
      doc += buf;
    }
    doc += "</row>";
  }
  doc += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
         "footer=\"0.3\"/></worksheet>";
  return doc;
}


// Best of several runs in thread CPU time.
template <class F>
double best_of(int repetitions, F&& f) {
  return tabvell::bench::best_of(repetitions, f, tabvell::bench::thread_cpu_seconds);
}

opc::PartStream open_sheet(opc::OpcPackage& pkg) {
  auto stream = opc::find_part_by_path(pkg, "xl/worksheets/sheet1.xml");
  if (!stream) {
    std::fprintf(stderr, "%s\n", stream.error().display().c_str());
    std::exit(1);
  }
  return std::move(*stream);
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::uint64_t cells = static_cast<std::uint64_t>(rows) * kColumns;

  // The package, built once in memory (BENCH_PACKAGE=path: kept in that
  // file between runs, so that a profile shows the reading alone).
  const char* cache = std::getenv("BENCH_PACKAGE");
  std::string bytes;
  if (cache) {
    if (FILE* f = std::fopen(cache, "rb")) {
      char buf[1 << 16];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) bytes.append(buf, n);
      std::fclose(f);
    }
  }
  std::size_t sheet_size = 0;
  if (bytes.empty()) {
  const std::string sheet = make_sheet(rows);
  sheet_size = sheet.size();
  auto writer = opc::ZipWriter::to_memory();
  (void)writer->add("[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  (void)writer->add("xl/worksheets/sheet1.xml", sheet);
  (void)writer->add("xl/sharedStrings.xml", tabvell::bench::make_shared_strings(1000, 1000));
  (void)writer->add("xl/styles.xml", tabvell::bench::make_styles());
  if (auto closed = writer->close(); !closed) {
    std::fprintf(stderr, "%s\n", closed.error().display().c_str());
    return 1;
  }
  bytes = writer->take_bytes();
  if (cache) {
    if (FILE* f = std::fopen(cache, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  }
  auto pkg = opc::open_package(opc::ByteSource::borrowed(bytes), false);
  if (!pkg) {
    std::fprintf(stderr, "%s\n", pkg.error().display().c_str());
    return 1;
  }
  auto sst = xlsx::read_shared_strings_xml(*opc::read_part(*pkg, *opc::part_name_from_path("xl/sharedStrings.xml")));
  auto styles = xlsx::read_styles_xml(*opc::read_part(*pkg, *opc::part_name_from_path("xl/styles.xml")));
  if (!sst || !styles) return 1;

  std::vector<char> chunk(64 * 1024);
  // BENCH_ONLY_READ=1: time the reader alone (for profiling).
  const bool only_read = std::getenv("BENCH_ONLY_READ") != nullptr;
  const int others = only_read ? 0 : repetitions;
  const double inflate = best_of(others, [&] {
    auto part = open_sheet(*pkg);
    while (*part.read(chunk.data(), chunk.size()) != 0) {
    }
    sheet_size = part.bytes_read();
  });
  std::size_t events = 0;
  const double walk = best_of(others, [&] {
    auto part = open_sheet(*pkg);
    xml::StreamReader reader(
        [&](char* out, std::size_t size, std::size_t& got) {
          got = *part.read(out, size);
          return true;
        },
        ooxml::part_reader_options());
    events = 0;
    while (reader.advance() && reader.event().kind != xml::EventKind::kEndOfInput) ++events;
  });
  const double expat = best_of(others, [&] {
    auto part = open_sheet(*pkg);
    XML_Parser p = XML_ParserCreate(nullptr);
    std::size_t n = 0;
    XML_SetUserData(p, &n);
    XML_SetElementHandler(
        p, [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(d); },
        [](void* d, const XML_Char*) { ++*static_cast<std::size_t*>(d); });
    XML_SetCharacterDataHandler(p, [](void* d, const XML_Char*, int) { ++*static_cast<std::size_t*>(d); });
    for (;;) {
      const std::size_t got = *part.read(chunk.data(), chunk.size());
      XML_Parse(p, chunk.data(), static_cast<int>(got), got == 0);
      if (got == 0) break;
    }
    XML_ParserFree(p);
  });
  std::size_t stored = 0;
  std::vector<core::Worksheet> sheets;  // released after the timing
  sheets.reserve(repetitions);
  const double read = best_of(repetitions, [&] {
    core::Worksheet& ws = sheets.emplace_back("Sheet1");
    xlsx::WorksheetReadInputs in;
    in.shared_strings = &*sst;
    in.styles = styles->cell_xf_styles;
    in.differential_formats = styles->dxf_styles;
    auto result = xlsx::read_worksheet_xml(open_sheet(*pkg), ws, in);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().display().c_str());
      std::exit(1);
    }
  });
  stored = sheets.back().cell_count();

  std::printf("sheet part: %zu bytes, %llu cells (%zu stored), %zu events\n", sheet_size,
              static_cast<unsigned long long>(cells), stored, events);
  std::printf("inflate only            %8.1f ms\n", inflate * 1e3);
  std::printf("inflate + expat walk    %8.1f ms\n", expat * 1e3);
  std::printf("inflate + our XML walk  %8.1f ms\n", walk * 1e3);
  std::printf("read_worksheet_xml      %8.1f ms   %.2f M cells/s (target > 8)\n", read * 1e3, cells / read / 1e6);
  return 0;
}
