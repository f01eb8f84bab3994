// Opening large packages: builds packages of 10,000, 20,000 and 40,000
// parts (each with an override, a relationships part and a relationship),
// opens each and reads every part's relationships, and prints the time per
// part, which stays flat when opening is linear. Beside it, in the same run,
// the time libzip alone takes to list the same archive's names, the floor
// any package reader stands on. Then reads one large Deflate-compressed part
// in 64 KiB chunks through the package and through libzip directly.
//
//   bench_xlsx_package [repetitions]
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "opc/package.h"
#include "opc/workbook_locator.h"
#include "opc/manifest.h"
#include "timing.h"

namespace {

using namespace tabvell::opc;
using tabvell::bench::Clock;
using tabvell::bench::seconds_since;

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Spreads the sheets over 97 folders by index, so sheet 102 lands in
// xl/worksheets/g5/sheet102.xml. The index in the file name keeps every path distinct.
std::string sheet_path(std::size_t i) {
  return "xl/worksheets/g" + std::to_string(i % 97) + "/sheet" + std::to_string(i) + ".xml";
}

// A package of `n` sheets built through the manifest.
std::string build(std::size_t n) {
  // The manifest gathers content types and relationships while the writer takes the part bytes.
  // Both listings are written out last, once every sheet has been registered.
  PackageManifest m = manifest_new().value();
  auto w = ZipWriter::to_memory().value();
  (void)manifest_add_default(m, "png", "image/png");
  (void)manifest_add_part(m, "xl/workbook.xml",
                          "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  (void)manifest_add_part(m, "xl/media/image1.png", "image/png");
  (void)w.add("xl/workbook.xml", "<workbook/>");
  (void)w.add("xl/media/image1.png", "png");
  (void)add_emitted_relationship(m, std::nullopt, "rId1", kRel + "officeDocument", "xl/workbook.xml", false);
  // Workbook relationship ids start at rId2. Targets are relative to the part that holds them:
  // substr(3) drops "xl/" for the workbook, and "../../" climbs from a sheet's g folder back to
  // xl.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string path = sheet_path(i);
    (void)manifest_add_part(m, path, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    (void)w.add(path, "<worksheet/>");
    (void)add_emitted_relationship(m, "xl/workbook.xml", "rId" + std::to_string(i + 2), kRel + "worksheet",
                                   path.substr(3), false);
    (void)add_emitted_relationship(m, path, "rId1", kRel + "image", "../../media/image1.png", false);
  }
  (void)write_content_types_xml(w, "[Content_Types].xml", m);
  (void)write_relationship_parts(m, w);
  (void)w.close();
  return w.take_bytes();
}

// Follows the package from the workbook to each sheet and counts the relationships found there.
// build gives each sheet exactly one, to the shared image, so the count must equal n.
double open_and_walk(const std::string& zip, std::size_t n) {
  const auto t = Clock::now();
  auto pkg = open_package(ByteSource::borrowed(zip), false).value();
  const PartName wb = locate_workbook_part(pkg).value();
  auto rels = read_part_relationships(pkg, &wb, true).value();
  std::size_t targets = 0;
  for (const Relationship& rel : rels->relationships) {
    auto sheet = read_part_relationships(pkg, &rel.resolved.part(), false).value();
    targets += sheet->relationships.size();
  }
  // Taken before the checks and before pkg is destroyed, so neither is part of the figure.
  const double s = seconds_since(t);
  if (targets != n || !pkg.diagnostics.items.empty()) {
    std::fprintf(stderr, "unexpected package walk\n");
    std::exit(1);
  }
  return s;
}

double libzip_list(const std::string& zip) {
  const auto t = Clock::now();
  zip_error_t err;
  zip_error_init(&err);
  // The 0 leaves the buffer owned by the caller: zip has to outlive the archive, and libzip will
  // not free it.
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  std::size_t bytes = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  // Adding up the name lengths makes the loop use each name; a sum of zero ends the program.
  for (zip_int64_t i = 0; i < count; ++i) bytes += std::char_traits<char>::length(zip_get_name(za, i, ZIP_FL_ENC_RAW));
  zip_discard(za);
  const double s = seconds_since(t);
  if (bytes == 0) std::exit(1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%8s %8s %14s %14s %8s\n", "parts", "items", "package us/part", "libzip us/item", "ratio");
  // Each size doubles the last, so a quadratic step in opening would show as a time per part that
  // doubles from row to row.
  for (const std::size_t n : {10000u, 20000u, 40000u}) {
    const std::string zip = build(n);
    double best = 1e9, floor = 1e9;
    for (int r = 0; r < reps; ++r) {
      best = std::min(best, open_and_walk(zip, n));
      floor = std::min(floor, libzip_list(zip));
    }
    // Each sheet brings itself and its relationships part. The other five are the workbook, the
    // image, the content types and the relationships parts of the package and the workbook: 20,005
    // entries for 10,000 sheets.
    const std::size_t items = 2 * n + 5;
    // The ratio compares whole times, not the two columns, which divide by different counts. With
    // 20 ms against 4 ms at 10,000 parts the columns show 2.000 and 0.200, but the ratio is 5.0.
    std::printf("%8zu %8zu %14.3f %14.3f %8.1f\n", n, items, best * 1e6 / n, floor * 1e6 / items,
                best / floor);
  }

  // One 200 MB part of sheet-like XML with varying numbers, read in chunks.
  std::string big;
  // The loop stops at the first cell to reach 200 MiB; a cell is well under 64 bytes, so the
  // string never has to grow.
  big.reserve((200u << 20) + 64);
  std::uint64_t x = 88172645463325252ull;
  for (unsigned r = 1; big.size() < (200u << 20); ++r) {
    // A xorshift step from a fixed nonzero seed: the numbers vary, yet each run builds the same
    // part.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    big += "<c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(x % 1000000) + "</v></c>";
  }
  auto w = ZipWriter::to_memory().value();
  (void)w.add("[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  (void)w.add("xl/big.xml", big);
  (void)w.close();
  const std::string zip = w.take_bytes();
  // The size is kept for the checks below, since the text itself is released before the timing.
  const std::size_t size = big.size();
  big.clear();
  big.shrink_to_fit();
  static char buf[65536];
  double ours = 1e9, raw = 1e9;
  for (int r = 0; r < reps; ++r) {
    auto t = Clock::now();
    auto pkg = open_package(ByteSource::borrowed(zip), false).value();
    auto stream = find_part_by_path(pkg, "xl/big.xml").value();
    std::size_t total = 0;
    for (std::size_t got; (got = stream.read(buf, sizeof buf).value()) > 0;) total += got;
    ours = std::min(ours, seconds_since(t));
    if (total != size) return 1;

    t = Clock::now();
    zip_error_t err;
    zip_error_init(&err);
    zip_t* za = zip_open_from_source(zip_source_buffer_create(zip.data(), zip.size(), 0, &err), ZIP_RDONLY, &err);
    // Index 1 is xl/big.xml, the second entry added above.
    zip_file_t* f = zip_fopen_index(za, 1, 0);
    total = 0;
    // zip_fread returns -1 on an error, so the count must stay signed; the loop then ends and the
    // size check fails.
    for (zip_int64_t got; (got = zip_fread(f, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(got);
    zip_fclose(f);
    zip_discard(za);
    raw = std::min(raw, seconds_since(t));
    if (total != size) return 1;
  }
  std::printf("streamed part: %zu MB (%zu KB compressed): package %.0f MB/s, libzip %.0f MB/s, ratio %.2f\n",
              size >> 20, zip.size() >> 10, size / ours / 1e6, size / raw / 1e6, ours / raw);
  return 0;
}
