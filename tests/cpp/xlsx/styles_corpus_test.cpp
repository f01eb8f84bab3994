// The workbook-level parts of the real-world corpus read as openpyxl reads
// them: each cell style, each shared string, the theme colours and the
// tables (corpus_oracle.tsv, written by gen_corpus_oracle.py). The parts are
// taken from the packages with libzip; the test skips without the corpus.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../table_fields.h"
#include "core/address.h"
#include "style_text.h"
#include "xlsx/reader/shared_strings_part.h"
#include "xlsx/reader/table_part.h"
#include "ooxml/theme.h"
#include "xlsx/styles/styles_reader.h"
#include "../corpus.h"

namespace tabvell::xlsx {

using ooxml::read_theme_colors;
namespace {

// Gives nothing when the package or the entry cannot be opened. An entry that exists but is empty
// gives an empty string, so the caller can tell the two apart.
std::optional<std::string> read_entry(const std::filesystem::path& package, const std::string& name) {
  int err = 0;
  zip_t* z = zip_open(package.c_str(), ZIP_RDONLY, &err);
  if (!z) return std::nullopt;
  std::optional<std::string> out;
  if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
    std::string data;
    char buf[65536];
    // zip_fread returns the number of bytes it placed in the buffer and 0 at the end, so each
    // round appends just that many.
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
    out = std::move(data);
  }
  zip_close(z);
  return out;
}


// The loop variable must be unsigned: as a signed char, a byte such as 0xE6 would be negative and
// index before the table. Digits are lower case here, unlike those of hex2.
std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string rgb_hex(const core::Rgb& c) { return test::hex2(c.r) + test::hex2(c.g) + test::hex2(c.b); }

TEST(StylesCorpusTest, PartsReadAsOpenpyxlReadsThem) {
  const auto dir = test_corpus::corpus_dir() / "real";
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::ifstream table(std::string(TABVELL_SOURCE_DIR) + "/tests/cpp/xlsx/corpus_oracle.tsv");
  ASSERT_TRUE(table);

  // Each part is read once; a part that fails to read records its error.
  std::map<std::string, Result<Stylesheet, XlsxError>> styles;
  // Both maps are keyed by package and part, so the many rows about one part share a single
  // reading.
  std::map<std::string, Result<SharedStringTable, XlsxError>> strings;
  // A missing part records a failure and goes on as empty text, so the reader's own result then
  // decides how the row ends.
  auto part = [&](const std::string& package, const std::string& name) {
    auto data = read_entry(dir / package, name);
    EXPECT_TRUE(data) << package << " " << name;
    return data.value_or("");
  };

  std::size_t rows = 0;
  std::string line;
  while (std::getline(table, line)) {
    // Blank lines and lines starting with "#" do not count as rows.
    if (line.empty() || line[0] == '#') continue;
    const auto f = test_tables::split(line);
    const std::string where = f[1] + " " + f[2] + " " + f[3];
    const std::string key = f[1] + "|" + f[2];
    ++rows;
    // The first column names the kind of row and so fixes how many columns it has; each branch
    // checks that number before it reads its own columns.
    if (f[0] == "style") {
      ASSERT_EQ(f.size(), 11u) << line;
      auto it = styles.find(key);
      if (it == styles.end()) it = styles.emplace(key, read_styles_xml(part(f[1], f[2]))).first;
      ASSERT_TRUE(it->second) << where << ": " << it->second.error().display();
      // Column 4 is the index into the cell styles. Column 3 only helps to name the row in failure
      // messages.
      const auto s = std::stoul(f[4]);
      ASSERT_LT(s, it->second->cell_xf_styles.size()) << where;
      const core::Style& style = it->second->cell_xf_styles[s];
      EXPECT_EQ(test::font_text(style.font), f[5]) << where;
      EXPECT_EQ(test::fill_text(style.fill), f[6]) << where;
      EXPECT_EQ(test::border_text(style.border), f[7]) << where;
      EXPECT_EQ(test::number_format_text(style.number_format), f[8]) << where;
      EXPECT_EQ(test::alignment_text(style.alignment), f[9]) << where;
      EXPECT_EQ(test::protection_text(style.protection), f[10]) << where;
    } else if (f[0] == "sst") {
      ASSERT_EQ(f.size(), 5u) << line;
      auto it = strings.find(key);
      if (it == strings.end()) it = strings.emplace(key, read_shared_strings_xml(part(f[1], f[2]))).first;
      ASSERT_TRUE(it->second) << where << ": " << it->second.error().display();
      // For strings column 3 is the index itself; get() gives null when it is past the end, which
      // the next check turns into a failure.
      const SharedStringEntry* e = it->second->get(std::stoul(f[3]));
      ASSERT_NE(e, nullptr) << where;
      // The row holds a single text, so runs are joined and their fonts are not compared here.
      const std::string text = e->is_rich() ? core::rich_text_plain(e->runs()) : std::string(e->text().view());
      // Compared as hex, so tabs and line breaks in a text cannot break up its row; the readable
      // text is added to the message.
      EXPECT_EQ(hex(text), f[4]) << where << ": " << text;
    } else if (f[0] == "theme") {
      ASSERT_EQ(f.size(), 15u) << line;
      auto theme = read_theme_colors(part(f[1], f[2]));
      ASSERT_TRUE(theme) << where << ": " << theme.error().display();
      // Twelve colours follow the three leading columns, slot i in column 3 + i, which makes the
      // 15 columns checked above.
      for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rgb_hex(theme->colors[i]), f[3 + i]) << where << " slot " << i;
    } else if (f[0] == "table") {
      ASSERT_EQ(f.size(), 7u) << line;
      auto t = read_table_part(part(f[1], f[2]));
      ASSERT_TRUE(t) << where << ": " << t.error().display();
      // The reading can succeed and still hold no table, so the inner value needs a check of its
      // own before it is used.
      ASSERT_TRUE(*t) << where;
      EXPECT_EQ((*t)->name, f[3]) << where;
      EXPECT_EQ((*t)->display_name, f[4]) << where;
      EXPECT_EQ(core::range_to_a1((*t)->reference), f[5]) << where;
      std::string cols;
      // Column names are joined in table order with "|" between them: "Id" and "Name" give
      // "Id|Name".
      for (const auto& c : (*t)->columns) cols += (cols.empty() ? "" : "|") + c.name;
      EXPECT_EQ(cols, f[6]) << where;
    } else {
      ADD_FAILURE() << "unknown row " << line;
    }
  }
  // Without this, an oracle file with no rows would let the test pass without comparing anything.
  EXPECT_GT(rows, 0u);
}

}  // namespace
}  // namespace tabvell::xlsx
