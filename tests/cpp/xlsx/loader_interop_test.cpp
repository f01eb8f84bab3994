// The loader against other readers: every XLSX-family package of the shared
// corpus loads with the values python-calamine reads from it, sheet for
// sheet, or fails with a clear error; and workbooks written by openpyxl and
// xlsxwriter (hidden sheets, names of both scopes, print settings, the 1904
// date system, protection, a chartsheet first) load as openpyxl reads them.
// Loading from the file and from its bytes gives the same workbook.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../table_fields.h"
#include "loader_test_util.h"
#include "../python_run.h"
#include "../corpus.h"

namespace tabvell::xlsx {
namespace {

namespace fs = std::filesystem;

using tabvell::test::PythonRun;

using test_tables::split;

// Turns pairs of hex digits back into the bytes they stand for, so "6869" gives "hi". The Python
// scripts' texts arrive this way, which keeps tabs and line breaks inside a text from splitting a
// line of their output. The loop needs two digits at a time, so a lone last digit is dropped, and
// an empty string gives an empty string.
std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Text without the XML white space around it.
std::string_view trim_xml_space(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The text of a cell without its formatting: the runs of a rich text are joined in order, so "in"
// and "line" give "inline". Kinds that hold no text give an empty string.
std::string plain_text(const core::CellValue& v) {
  if (v.kind() == core::CellValueKind::Text) return std::string(v.text_view());
  std::string text;
  if (v.kind() == core::CellValueKind::RichText) {
    for (const auto& run : v.rich_runs()) text += run.text;
  }
  return text;
}

// Whether our value is the one the peer gave ("n:", "d:", "s:" or "b:").
bool same_value(const core::CellValue& v, const std::string& peer) {
  // The first two characters name the kind and the rest is the payload, so a value shorter than
  // two characters would make substr throw.
  const std::string kind = peer.substr(0, 2);
  const std::string payload = peer.substr(2);
  if (kind == "s:") {
    if (v.kind() != core::CellValueKind::Text && v.kind() != core::CellValueKind::RichText) return false;
    // The peer trims the white space around texts that do not ask to keep
    // it; spreadsheet programs (and openpyxl) keep it, and so do we.
    const std::string text = plain_text(v);
    // Only our side is trimmed on the second try: " a " matches a peer's "a", but our "a" does not
    // match a peer's " a ".
    const std::string want = unhex(payload);
    return text == want || trim_xml_space(text) == want;
  }
  if (kind == "b:") return v.kind() == core::CellValueKind::Boolean && v.as_boolean() == (payload == "1");
  // What is left is "n:" or "d:", and both need a number on our side.
  if (v.kind() != core::CellValueKind::Number) return false;
  const double want = std::strtod(payload.c_str(), nullptr);
  const double got = v.as_number();
  // Plain numbers must be equal to the last bit, with no tolerance, so the peer's decimal text has
  // to read back to the very same double.
  if (kind == "n:") return got == want;
  // A date: the peer went through a calendar date and back, to the
  // microsecond; it also shows the first days of 1900 and negative serials
  // only approximately.
  if (std::fabs(got - want) <= 1e-6 * std::max(1.0, std::fabs(want))) return true;
  // The 1900 date system counts a 29 February 1900 that did not exist, as serial 60. A reader that
  // goes through real calendar dates can thus be a day off up to there, so below 61 a whole day of
  // difference passes.
  return got < 61 && std::fabs(got - want) <= 1.0 + 1e-9;
}

// Our non-blank cells: errors and texts that are empty or white space only
// are left out, as the peer shows them all as empty strings.
std::map<std::pair<std::uint32_t, std::uint32_t>, core::CellValue> our_cells(const core::Worksheet& ws) {
  // Keyed by row and column in the same form as the peer's cells, so that the test can look up
  // each map's keys in the other.
  std::map<std::pair<std::uint32_t, std::uint32_t>, core::CellValue> out;
  for (const auto& pos : ws.sorted_cell_keys()) {
    core::CellValue v = ws.get_cell(pos.row, pos.col);
    if (v.is_empty() || v.kind() == core::CellValueKind::Error) continue;
    if ((v.kind() == core::CellValueKind::Text || v.kind() == core::CellValueKind::RichText) &&
        trim_xml_space(plain_text(v)).empty()) {
      continue;
    }
    out.emplace(std::make_pair(pos.row, static_cast<std::uint32_t>(pos.col)), std::move(v));
  }
  return out;
}

// Finds a worksheet by its exact name, or gives null. The pointer leads into the workbook's own
// list, so it may be used only while the workbook lives.
const core::Worksheet* worksheet_named(const core::Workbook& wb, const std::string& name) {
  for (const auto& ws : wb.worksheets()) {
    if (ws.name == name) return &ws;
  }
  return nullptr;
}

TEST(LoaderInterop, CorpusValuesMatchCalamine) {
  const fs::path dir = test_corpus::corpus_dir("real");
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string ext = entry.path().extension().string();
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".xlsx" || ext == ".xlsm" || ext == ".xltx" || ext == ".xltm") files.push_back(entry.path());
  }
  // A directory is listed in no fixed order; sorting makes the runs and their output repeatable.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::string args;
  // The quotes keep a path with spaces together as one argument.
  for (const auto& f : files) args += " '" + f.string() + "'";
  const PythonRun peer = tabvell::test::run_python("xlsx/loader_calamine_dump.py", args);
  // The script exits with 77 when its Python library is missing, which skips the test; another
  // non-zero status is a failure.
  if (peer.status == 77) GTEST_SKIP() << "python-calamine missing";
  ASSERT_EQ(peer.status, 0) << peer.out;

  // book -> calamine's outcome; (book, sheet index) -> name and kind; cells.
  std::map<std::string, std::string> outcome;
  // A sheet's place in this vector must equal the sheet index in the "cell" lines, since the
  // comparison below uses one counter for both. The script therefore has to write a book's "sheet"
  // lines in index order.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sheets;
  std::map<std::pair<std::string, std::size_t>, std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>> cells;
  std::istringstream lines(peer.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto f = split(line);
    if (f[0] == "book" && f.size() == 3) outcome[f[1]] = f[2];
    else if (f[0] == "sheet" && f.size() == 6) sheets[f[1]].emplace_back(unhex(f[3]), f[4]);
    else if (f[0] == "cell" && f.size() == 6) {
      // Field 2 is the sheet index, fields 3 and 4 are row and column, and field 5 keeps its kind
      // prefix for same_value.
      cells[{f[1], std::stoul(f[2])}][{static_cast<std::uint32_t>(std::stoul(f[3])),
                                       static_cast<std::uint32_t>(std::stoul(f[4]))}] = f[5];
    }
  }

  std::size_t compared = 0;
  for (const fs::path& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    auto ours = open_xlsx_path(path.string());
    if (!ours) {
      // A clear error: a known prefix and something after it.
      const std::string error = ours.error().display();
      EXPECT_GT(error.find(": "), 0u) << error;
      EXPECT_LT(error.find(": ") + 2, error.size()) << error;
      // A package that does not load is printed beside calamine's outcome rather than failed, as
      // the two readers may refuse different files.
      std::printf("  [%s: %s; calamine: %s]\n", name.c_str(), error.c_str(), outcome[name].c_str());
      continue;
    }
    // The same bytes from memory give the same workbook.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto from_bytes = open_xlsx_bytes(bytes);
    // An ASSERT leaves the whole test, so the books after this one are not compared.
    ASSERT_TRUE(from_bytes) << from_bytes.error().display();
    EXPECT_EQ(test::describe_workbook(ours->workbook), test::describe_workbook(from_bytes->workbook));
    EXPECT_EQ(ours->diagnostics, from_bytes->diagnostics);

    // With no peer values there is nothing to compare. A book without a "book" line gets an empty
    // outcome from operator[] and ends here too.
    if (outcome[name] != "ok") {
      std::printf("  [%s: loaded; calamine: %s]\n", name.c_str(), outcome[name].c_str());
      continue;
    }
    const auto& peer_sheets = sheets[name];
    for (std::size_t i = 0; i < peer_sheets.size(); ++i) {
      const auto& [sheet_name, kind] = peer_sheets[i];
      if (kind != "worksheet") continue;
      SCOPED_TRACE(sheet_name);
      const core::Worksheet* ws = worksheet_named(ours->workbook, sheet_name);
      ASSERT_NE(ws, nullptr);
      // A sheet without "cell" lines gets an empty map here, so a value that we read from it is
      // still reported as extra below.
      const auto& theirs = cells[{name, i}];
      const auto mine = our_cells(*ws);
      // Two passes are needed: this one finds values that we lack or read differently, the next
      // one finds values that only we have.
      for (const auto& [pos, value] : theirs) {
        const auto it = mine.find(pos);
        if (it == mine.end()) {
          ADD_FAILURE() << "no value at " << pos.first << "," << pos.second << "; calamine: " << value;
        } else if (!same_value(it->second, value)) {
          ADD_FAILURE() << "at " << pos.first << "," << pos.second << ": " << test::value_text(it->second)
                        << "; calamine: " << value;
        }
        ++compared;
      }
      for (const auto& [pos, value] : mine) {
        if (theirs.count(pos) == 0) {
          ADD_FAILURE() << "extra value at " << pos.first << "," << pos.second << ": " << test::value_text(value);
        }
      }
    }
  }
  // Guards against passing with nothing compared, for instance if no package had loaded.
  EXPECT_GT(compared, 0u);
}

// Whether a defined name starts with "_xlnm." in upper or lower case, as the names reserved for
// print areas and titles do. Shorter names are turned away first.
bool is_builtin_name(std::string_view name) {
  if (name.size() < 6) return false;
  std::string head(name.substr(0, 6));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  return head == "_xlnm.";
}

// Our workbook in the lines of loader_interop_gen.py (without the file
// column): every fact but the cells, and the cells by position.
struct BookFacts {
  // A multiset, so the order of the facts does not matter but a fact that appears twice must
  // appear twice on both sides.
  std::multiset<std::string> facts;
  std::map<std::string, core::CellValue> cells;  // "sheet\trow\tcol" -> value
};

BookFacts our_facts(const core::Workbook& wb) {
  BookFacts out;
  // Joins the fields with tabs. Each call starts with a non-empty tag, so the line is empty only
  // before the first field and gets no leading tab.
  auto fact = [&](std::initializer_list<std::string> fields) {
    std::string line;
    for (const std::string& f : fields) line += (line.empty() ? "" : "\t") + f;
    out.facts.insert(line);
  };
  fact({"date1904", std::to_string(wb.settings.date_1904)});
  if (const auto p = wb.effective_workbook_protection()) {
    // "-" stands for protection without a password hash; otherwise the hash is padded to four
    // upper-case digits, so 0x1A becomes "001A".
    char hash[8] = "-";
    if (p->password_hash) std::snprintf(hash, sizeof hash, "%04X", *p->password_hash);
    fact({"protection", std::to_string(p->structure), std::to_string(p->windows), hash});
  }
  wb.named_ranges().for_each([&](const core::NamedRange& n) {
    // Print areas and titles are compared through the page setup facts below, so their reserved
    // names are left out here.
    if (is_builtin_name(n.name)) return;
    // The sheet index of a name is used on the list of worksheets, which leaves chartsheets out;
    // "*" marks a name of the whole workbook.
    fact({"name", n.sheet_index ? wb.worksheets().at(*n.sheet_index).name : "*", n.name, n.refers_to});
  });
  std::vector<core::SheetSlot> order = wb.sheet_order();
  // Without a recorded order the worksheets count as the tabs, in the order in which they are
  // stored.
  if (order.empty()) {
    for (std::size_t i = 0; i < wb.worksheet_count(); ++i) order.push_back({core::SheetKind::Worksheet, i});
  }
  // Here i is the tab position over both kinds of sheet, while the slot's index counts within its
  // own kind. With a chartsheet first, tab 1 is worksheet 0.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i].slot_type == core::SheetKind::Chartsheet) {
      const core::ChartSheet& cs = wb.chartsheets().at(order[i].index);
      fact({"sheet", std::to_string(i), "chartsheet", cs.name, std::string(core::enum_name(cs.visibility))});
      continue;
    }
    const core::Worksheet& ws = wb.worksheets().at(order[i].index);
    fact({"sheet", std::to_string(i), "worksheet", ws.name, std::string(core::enum_name(ws.visibility))});
    const auto& ps = ws.page_setup();
    if (ps.print_area) fact({"print_area", ws.name, core::range_to_a1(*ps.print_area)});
    if (ps.repeat_rows) {
      fact({"print_rows", ws.name, std::to_string(ps.repeat_rows->first), std::to_string(ps.repeat_rows->second)});
    }
    if (ps.repeat_cols) {
      fact({"print_cols", ws.name, std::to_string(ps.repeat_cols->first), std::to_string(ps.repeat_cols->second)});
    }
    for (const auto& pos : ws.sorted_cell_keys()) {
      core::CellValue v = ws.get_cell(pos.row, pos.col);
      // Unlike our_cells, this keeps errors and blank-looking texts, as openpyxl's side can state
      // them.
      if (v.is_empty()) continue;
      out.cells.emplace(ws.name + "\t" + std::to_string(pos.row) + "\t" + std::to_string(pos.col), std::move(v));
    }
  }
  return out;
}

TEST(LoaderInterop, GeneratedWorkbooksReadAsOpenpyxlReadsThem) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tabvell_loader_interop_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const PythonRun gen = tabvell::test::run_python("xlsx/loader_interop_gen.py", dir.string());
  if (gen.status == 77) GTEST_SKIP() << "openpyxl or xlsxwriter missing";
  ASSERT_EQ(gen.status, 0) << gen.out;

  std::map<std::string, BookFacts> expected;  // file -> what openpyxl read
  std::map<std::string, std::map<std::string, std::string>> expected_cells;
  std::ifstream in(dir / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The first tab ends the file name; the rest has the form that our_facts writes.
    const std::size_t tab = line.find('\t');
    const std::string file = line.substr(0, tab);
    const std::string rest = line.substr(tab + 1);
    if (rest.rfind("cell\t", 0) == 0) {
      // The value follows the last tab and the key lies between, past the five characters of
      // "cell" and its tab. A rest of "cell", "Data", "1", "2", "n:3.5" gives the value "n:3.5"
      // and the key "Data", "1", "2", still joined by tabs.
      const std::size_t last = rest.rfind('\t');
      expected_cells[file][rest.substr(5, last - 5)] = rest.substr(last + 1);
    } else {
      expected[file].facts.insert(rest);
    }
  }
  // Fails if the generator wrote too little, since the loop below would otherwise pass on an empty
  // list.
  ASSERT_GE(expected.size(), 4u);
  for (const auto& [file, want] : expected) {
    SCOPED_TRACE(file);
    const fs::path path = dir / file;
    auto ours = open_xlsx_path(path.string());
    ASSERT_TRUE(ours) << ours.error().display();
    std::ifstream book(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(book)), std::istreambuf_iterator<char>());
    auto from_bytes = open_xlsx_bytes(bytes);
    ASSERT_TRUE(from_bytes) << from_bytes.error().display();
    EXPECT_EQ(test::describe_workbook(ours->workbook), test::describe_workbook(from_bytes->workbook));
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(ours->diagnostics.empty()) << opc::test::describe(ours->diagnostics).front();

    const BookFacts got = our_facts(ours->workbook);
    EXPECT_EQ(got.facts, want.facts);
    const auto& want_cells = expected_cells[file];
    for (const auto& [key, value] : want_cells) {
      const auto it = got.cells.find(key);
      if (it == got.cells.end()) {
        ADD_FAILURE() << "no value at " << key << "; openpyxl: " << value;
      } else if (value.rfind("e:", 0) == 0) {
        // same_value has no case for errors, so they are compared in their written form, prefix
        // included.
        EXPECT_EQ(test::value_text(it->second), value) << key;
      } else {
        EXPECT_TRUE(same_value(it->second, value)) << key << ": " << test::value_text(it->second)
                                                   << "; openpyxl: " << value;
      }
    }
    for (const auto& [key, value] : got.cells) {
      if (want_cells.count(key) == 0) ADD_FAILURE() << "extra value at " << key << ": " << test::value_text(value);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabvell::xlsx
