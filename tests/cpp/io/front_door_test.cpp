/*
 * Feeds small hand-made files to the functions that choose a reader or writer, and checks which
 * one was chosen by the value read or the exact error text. Helpers build XLSX, XLS, zip and
 * compound file bytes in memory, and TempDir puts them on disk under names that may contradict
 * their content. On opening, content is looked at first and the extension decides only when the
 * content is not recognised; on saving, the extension decides. Password saves add an encryption
 * profile, which has to suit the extension. The last test ties failures to their kind and errno.
 */
#include "io/front_door.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sheet_view.h"
#include "core/workbook.h"
#include "io/file_io.h"
#include "crypto/package_encryption.h"
#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"
#include "opc/zip.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::io {
namespace {

using core::CellValue;

// A fresh folder per test, removed with what is in it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tabvell_front_XXXXXX";
    // The template array is filled in place by mkdtemp and copied here, so each test gets a folder
    // with a unique name.
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Returns the full path so that a call can stand directly inside an open. A failed write is
  // recorded as a test failure, but the path is still returned.
  std::string write(const std::string& name, std::string_view bytes) const {
    const std::string p = file(name);
    EXPECT_TRUE(write_file_bytes(p, bytes));
    return p;
  }

 private:
  std::string path_;
};

// The smallest real package for these tests: one number in A1, by which a test can tell that this
// very file was read.
std::string xlsx_bytes(double a1) {
  core::Workbook wb = core::workbook_new();
  (void)wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(a1));
  auto bytes = xlsx::write_xlsx_bytes(wb);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Every entry holds the single byte "x", so just the names carry meaning. That is enough for
// format detection, which tells XLSB from XLSX by the name of the workbook part.
std::string zip_with(std::vector<std::string> names) {
  auto w = opc::ZipWriter::to_memory();
  EXPECT_TRUE(w);
  for (const std::string& n : names) EXPECT_TRUE(w->add(n, std::string("x")));
  // The archive's directory is written on close, so this has to come before the bytes are taken.
  EXPECT_TRUE(w->close());
  return w->take_bytes();
}

// A valid container whose one stream holds 100 filler bytes. The stream's name is what the tests
// are after, not its contents.
std::string cfb_with(const char* stream) {
  cfb::CfbBuilder b;
  EXPECT_TRUE(cfb::cfb_add_stream(b, stream, std::vector<std::uint8_t>(100, 1)));
  auto bytes = cfb::cfb_build(std::move(b));
  EXPECT_TRUE(bytes);
  return std::string(bytes->begin(), bytes->end());
}

// An XLS file of one sheet whose A1 holds the number: the globals (BOF,
// BOUNDSHEET, EOF), then the sheet (BOF, NUMBER, EOF).
std::string xls_bytes(double a1) {
  std::vector<std::uint8_t> s;
  // Appends a 16-bit value with the low byte first, the order used throughout the XLS format.
  // Records are a 16-bit type and a 16-bit length followed by that many bytes.
  auto u16 = [&](unsigned v) {
    s.push_back(static_cast<std::uint8_t>(v));
    s.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  // Eight bytes in total: type, length 4, version and the kind of substream. The sheet's offset
  // below counts on that size.
  auto bof = [&](unsigned substream) {
    u16(0x0809), u16(4), u16(0x0600), u16(substream);
  };
  bof(0x0005);
  // The offset of the sheet is 8 bytes of BOF, 14 of this record with its header and 4 of EOF,
  // which makes 26. The length of 10 covers the 4-byte offset, 2 bytes of flags, the name's length
  // 2, its character flag 0 and the letters "S1". A change to any record before the sheet has to
  // be carried into the sum.
  u16(0x0085), u16(10), u16(8 + 14 + 4), u16(0), u16(0), u16(0x0002), s.push_back('S'), s.push_back('1');
  u16(0x000A), u16(0);
  bof(0x0010);
  // The length of 14 is three 16-bit fields, for row, column and format, plus the eight bytes of
  // the double.
  u16(0x0203), u16(14), u16(0), u16(0), u16(0);
  std::uint64_t bits;
  // Copies the bit pattern of the double into an integer, so that the loop below can write it low
  // byte first whatever the byte order of the machine.
  std::memcpy(&bits, &a1, sizeof bits);
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  u16(0x000A), u16(0);
  cfb::CfbBuilder b;
  EXPECT_TRUE(cfb::cfb_add_stream(b, "/Workbook", s));
  auto bytes = cfb::cfb_build(std::move(b));
  EXPECT_TRUE(bytes);
  return std::string(bytes->begin(), bytes->end());
}

// Needs a workbook with at least one sheet and a number in A1. It is how the tests see which of
// several files was opened.
double a1_number(const core::Workbook& wb) { return wb.worksheet(0)->get_cell(0, 0).as_number(); }

TEST(FrontDoor, DetectsFormatFromFirstBytes) {
  const std::string xlsx = xlsx_bytes(1);
  const std::string xlsb = zip_with({"[Content_Types].xml", "xl/workbook.bin"});
  // The part name is compared with regard to case, so this package counts as XLSX. The three
  // packages below differ in the separator or a leading one and still count as XLSB.
  const std::string near_xlsb = zip_with({"[Content_Types].xml", "XL/Workbook.bin"});
  // Folders separated by backslashes, as some writers name items.
  const std::string backslash_xlsb = zip_with({"[Content_Types].xml", "xl\\workbook.bin"});
  const std::string rooted_xlsb = zip_with({"[Content_Types].xml", "\\xl\\workbook.bin"});
  const std::string slash_rooted_xlsb = zip_with({"[Content_Types].xml", "/xl/workbook.bin"});
  const std::string cfb = cfb_with("/Workbook");
  // The short rows mark the limits: three bytes of the zip signature are not enough, four are,
  // even with a broken archive behind them. Seven of the eight bytes of a compound file signature
  // are not enough either.
  const std::pair<std::string, FileFormat> cases[] = {
      {"", FileFormat::Unknown},
      {"PK\x03", FileFormat::Unknown},
      {"a,b\n1,2\n", FileFormat::Unknown},
      {xlsx, FileFormat::Xlsx},
      {xlsb, FileFormat::Xlsb},
      {near_xlsb, FileFormat::Xlsx},
      {backslash_xlsb, FileFormat::Xlsb},
      {rooted_xlsb, FileFormat::Xlsb},
      {slash_rooted_xlsb, FileFormat::Xlsb},
      {std::string("PK\x03\x04 damaged archive"), FileFormat::Xlsx},
      {cfb, FileFormat::Xls},
      {cfb.substr(0, 7), FileFormat::Unknown},
  };
  TempDir dir;
  int i = 0;
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(detect_format_from_bytes(bytes), want) << i;
    // The names "f0", "f1" and so on have no extension, so detection from the path can rest on the
    // content alone and has to agree with detection from bytes.
    std::string name = "f";
    name += std::to_string(i);
    auto from_path = detect_format_from_path(dir.write(name, bytes));
    ASSERT_TRUE(from_path) << i;
    EXPECT_EQ(*from_path, want) << i;
    ++i;
  }
  auto missing = detect_format_from_path(dir.file("missing"));
  // A file that cannot be read is an error, unlike one with unknown content, which is a successful
  // result of Unknown.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
}

TEST(FrontDoor, PathExtensions) {
  // A null expectation means no extension, which is different from the empty one of "trailing.". A
  // dot at the very start does not begin an extension, so ".hidden" has none while "..csv" has
  // "csv". A closing slash or "/." is ignored. Ill-formed UTF-8 before the last dot does no harm,
  // but within the extension it means there is none.
  const std::pair<const char*, const char*> cases[] = {
      {"book.xlsx", "xlsx"}, {"a/b.c/Book.XLSX", "XLSX"}, {"archive.tar.gz", "gz"}, {".hidden", nullptr},
      {"..csv", "csv"},      {"noext", nullptr},          {"dir.d/noext", nullptr}, {"trailing.", ""},
      {"x.csv/", "csv"},     {"x.csv/.", "csv"},          {"..", nullptr},          {"bad\xFF.csv", "csv"},
      {"a.cs\xFF", nullptr},
  };
  for (auto [path, want] : cases) {
    auto ext = path_extension(path);
    if (want == nullptr) {
      EXPECT_FALSE(ext) << path;
    } else {
      // Stops at a missing extension, because the next line dereferences it.
      ASSERT_TRUE(ext) << path;
      EXPECT_EQ(*ext, want) << path;
    }
  }
  // These comparisons ignore case, although path_extension itself returns the letters as they were
  // written.
  EXPECT_TRUE(has_xlsx_family_extension("T.XlTm"));
  EXPECT_FALSE(has_xlsx_family_extension("t.xls"));
  EXPECT_TRUE(extension_eq_ignore_case("a.CSV", "csv"));
}

TEST(FrontDoor, OpenGoesByContentThenExtension) {
  TempDir dir;
  const std::string xlsx = xlsx_bytes(42);
  // Content wins over the name.
  auto zip_as_xls = open_workbook_path(dir.write("book.xls", xlsx));
  ASSERT_TRUE(zip_as_xls) << zip_as_xls.error().display();
  // The value 42 shows that the XLSX reader took the file in spite of its .xls name. The 43 below
  // shows the same the other way round.
  EXPECT_EQ(a1_number(*zip_as_xls), 42);
  auto cfb_as_xlsx = open_workbook_path(dir.write("book.xlsx", xls_bytes(43)));
  ASSERT_TRUE(cfb_as_xlsx) << cfb_as_xlsx.error().display();
  EXPECT_EQ(a1_number(*cfb_as_xlsx), 43);
  // An encrypted package is a compound file; only the password open can
  // read it, and the plain open says a password is needed.
  auto encrypted = open_workbook_path(dir.write("enc.xlsx", cfb_with("/EncryptionInfo")));
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error().display(), "Encrypted XLSX file: workbook is encrypted but no password was supplied");
  // The kind is checked next to the text, because a program asking for a password goes by the
  // kind.
  EXPECT_EQ(encrypted.error().kind(), FileError::Kind::PasswordRequired);
  // A package with a binary workbook part goes to the XLSB reader, whatever
  // its name (here a workbook part cut inside its first record).
  auto xlsb = open_workbook_path(dir.write("any.name", zip_with({"xl/workbook.bin"})));
  // The binary part is the single byte "x", which cannot hold a whole record. The message names
  // that part, so it proves that the XLSB reader was reached.
  ASSERT_FALSE(xlsb);
  EXPECT_EQ(xlsb.error().display(), "IO error: unexpected end of data inside a BIFF12 record in part xl/workbook.bin");

  // Unrecognised content: the extension decides.
  auto tiny_csv = open_workbook_path(dir.write("a.csv", "x,y"));
  ASSERT_TRUE(tiny_csv);
  // CSV has no sheet name of its own, so the sheet gets the default one, whatever the file is
  // called.
  EXPECT_EQ(tiny_csv->worksheet(0)->name, "Sheet1");
  EXPECT_EQ(core::cell_value_to_text(tiny_csv->worksheet(0)->get_cell(0, 1)), "y");
  const std::string txt = dir.write("a.txt", "x,y");
  auto unsupported = open_workbook_path(txt);
  // The content is the same as in the CSV above, and only the extension differs. The message has
  // to name the full path.
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().display(), "Unsupported file format: " + txt);
  // Unrecognised content under an XLSX-family name goes to the XLSX loader.
  auto xlsm = open_workbook_path(dir.write("BOOK.XLSM", "not a package"));
  ASSERT_FALSE(xlsm);
  EXPECT_EQ(xlsm.error().display().rfind("ZIP error: ", 0), 0u) << xlsm.error().display();
  // A damaged zip is still XLSX and fails with the loader's text.
  auto damaged = open_workbook_path(dir.write("d.bin", "PK\x03\x04 damaged"));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().display().rfind("ZIP error: ", 0), 0u) << damaged.error().display();
  // A missing file: the operating system's text, nothing added.
  auto missing = open_workbook_path(dir.file("nope.xlsx"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  // Only files: a pipe or a device is refused before anything reads it.
  const std::string fifo = dir.file("pipe.csv");
  // A pipe without a writer would block a plain open for ever, and /dev/zero would never end. A
  // regression here shows as a hanging test, not as a failed comparison.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special : {fifo, std::string("/dev/zero")}) {
    auto r = open_workbook_path(special);
    ASSERT_FALSE(r) << special;
    EXPECT_EQ(r.error().display(), "Unsupported file format: " + special);
  }
  // An empty name gives the folder's own path with a slash at the end.
  auto folder = open_workbook_path(dir.file(""));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), "Is a directory (os error 21)");
  // A malformed CSV reports the reader's position.
  auto bad_csv = open_workbook_path(dir.write("bad.csv", "a,b\n1\n"));
  ASSERT_FALSE(bad_csv);
  // The record number counts from 0 and the line from 1. The first line, "a,b" with its newline,
  // takes 4 bytes, so the bad record begins at byte 4.
  EXPECT_EQ(bad_csv.error().display(),
            "CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous "
            "record has 2 fields");
}

TEST(FrontDoor, OpenBytesGoesByContentOnly) {
  auto ok = open_workbook_bytes(xlsx_bytes(7));
  ASSERT_TRUE(ok);
  EXPECT_EQ(a1_number(*ok), 7);
  // The same CSV text opens from a path ending in .csv. Without a name there is nothing to decide
  // by, so CSV cannot be opened from bytes.
  for (std::string_view bad : {std::string_view("a,b\n1,2\n"), std::string_view("PK")}) {
    auto r = open_workbook_bytes(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), kUndetectedBytesText);
  }
  auto xls = open_workbook_bytes(xls_bytes(8));
  ASSERT_TRUE(xls) << xls.error().display();
  EXPECT_EQ(a1_number(*xls), 8);
}

TEST(FrontDoor, SaveGoesByLowerCasedExtension) {
  TempDir dir;
  core::Workbook wb = core::workbook_new();
  (void)wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(3));
  (void)wb.add_worksheet_named("Second");
  (void)wb.worksheet(1)->set_cell_value(0, 0, CellValue::number(4));

  const std::string upper = dir.file("Book.XLSX");
  // The upper-case extension has to select the same writer as the lower-case one, while the file
  // keeps the name as given.
  ASSERT_TRUE(save_workbook_path(wb, upper));
  auto back = open_workbook_path(upper);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->worksheet_count(), 2u);
  EXPECT_EQ(a1_number(*back), 3);

  // CSV holds the first worksheet only.
  const std::string csv = dir.file("out.Csv");
  ASSERT_TRUE(save_workbook_path(wb, csv));
  // The 4 on the second sheet must not appear. The writer ends the line with a carriage return and
  // a line feed.
  EXPECT_EQ(*read_file_bytes(csv), "3\r\n");

  // Macro-enabled and template names are refused by the plain save, although the password save
  // accepts them. A name without an extension has no default format either.
  for (const char* name : {"book.xlsm", "book.xltx", "noext", "book.txt"}) {
    auto r = save_workbook_path(wb, dir.file(name));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().display(), "Unsupported file format: " + dir.file(name));
  }
  ASSERT_TRUE(save_workbook_path(wb, dir.file("b.XLS")));
  // The eight signature bytes show that the XLS writer ran, without going into the file's
  // contents.
  EXPECT_EQ(read_file_bytes(dir.file("b.XLS"))->substr(0, 8),
            std::string(reinterpret_cast<const char*>(cfb::kCfbSignature), 8));
  // An XLSB package: a zip holding the binary workbook part, which opens
  // again by its content.
  ASSERT_TRUE(save_workbook_path(wb, dir.file("b.XLSB")));
  EXPECT_EQ(read_file_bytes(dir.file("b.XLSB"))->substr(0, 2), "PK");
  auto xlsb = open_workbook_path(dir.file("b.XLSB"));
  ASSERT_TRUE(xlsb);
  // The cell is compared with the one in memory after a full trip through the binary format.
  EXPECT_EQ(xlsb->worksheets()[0].get_cell(0, 0), wb.worksheets()[0].get_cell(0, 0));

  // A workbook without any worksheet, unlike workbook_new, which starts with one. CSV has nothing
  // to write for it.
  core::Workbook empty = core::workbook_new_empty();
  auto none = save_workbook_path(empty, dir.file("e.csv"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "No worksheets to save");

  // A failed save leaves the previous file as it was.
  ASSERT_TRUE(write_file_bytes(dir.file("keep.csv"), "old"));
  auto r = save_workbook_path(empty, dir.file("keep.csv"));
  // The save fails before anything takes the place of the existing file, so the old content has to
  // be intact.
  ASSERT_FALSE(r);
  EXPECT_EQ(*read_file_bytes(dir.file("keep.csv")), "old");
  auto missing_dir = save_workbook_path(wb, dir.file("missing/x.xlsx"));
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().display().rfind("IO error: ", 0), 0u) << missing_dir.error().display();
}

// An address with what XML cannot hold (controls, ill-formed UTF-8) is
// percent-encoded in the relationship that names it, so that both OOXML
// saves are well-formed and open again; XLS keeps the address as given.
TEST(FrontDoor, HyperlinkAddressesXmlCannotHoldSaveToFilesThatOpen) {
  TempDir dir;
  core::Workbook wb = core::workbook_new();
  core::Worksheet& sheet = *wb.worksheet(0);
  // Each pair is the address given and the address expected back. The control bytes 0x01, 0x1F and
  // 0x7F become percent codes, but the tab stays. A lone 0xE9 is ill-formed UTF-8, and EF BF BE is
  // well formed but stands for U+FFFE, which XML excludes. The valid two-byte é in the last row
  // must not be touched.
  const std::pair<std::string, std::string> links[] = {
      {"https://a.example/x\x01y\x1F", "https://a.example/x%01y%1F"},
      {"https://a.example/\x7F\tz", "https://a.example/%7F\tz"},
      {"file:///caf\xE9 \xEF\xBF\xBE", "file:///caf%E9 %EF%BF%BE"},
      {"https://a.example/caf\xC3\xA9", "https://a.example/caf\xC3\xA9"},
  };
  for (std::uint32_t i = 0; i < std::size(links); ++i) {
    // Cell names count from 1 and the lookup below from 0, so link i sits in A(i+1) and is read
    // back at row i, column 0.
    ASSERT_TRUE(sheet.set_hyperlink("A" + std::to_string(i + 1), core::Hyperlink{links[i].first, {}, {}, {}}));
  }
  for (const char* ext : {"xlsx", "xlsb", "xls"}) {
    const std::string path = dir.file(std::string("links.") + ext);
    ASSERT_TRUE(save_workbook_path(wb, path)) << ext;
    auto back = open_workbook_path(path);
    ASSERT_TRUE(back) << ext << ": " << back.error().display();
    // For XLS the test stops at a successful open. The expected column holds percent-encoded
    // addresses, which do not apply to a format that is not XML.
    if (std::string_view(ext) == "xls") continue;
    for (std::uint32_t i = 0; i < std::size(links); ++i) {
      const core::Hyperlink* link = back->worksheets()[0].hyperlink_at(i, 0);
      // Stops at a lost link, since the next line reads its target.
      ASSERT_NE(link, nullptr) << ext << " " << i;
      EXPECT_EQ(link->target, links[i].second) << ext << " " << i;
    }
  }
}

TEST(FrontDoor, PasswordRoutes) {
  TempDir dir;
  core::Workbook wb = core::workbook_new();
  (void)wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(5));
  using K = EncryptionProfile::Kind;
  const EncryptionProfile standard = EncryptionProfile::with_key_bits(K::OoxmlStandard, 128);
  const EncryptionProfile xor_profile = EncryptionProfile::plain(K::XlsXor);

  // Without a password a password save is the plain save, even with a
  // profile the extension would refuse.
  const std::string plain = dir.file("plain.xlsx");
  // An absent password switches encryption off and the profile is not looked at. XOR belongs to
  // .xls files and would be refused for .xlsx if a password were given.
  ASSERT_TRUE(save_workbook_with_password(wb, plain, std::nullopt, xor_profile));
  ASSERT_TRUE(open_workbook_path(plain));

  struct Case {
    const char* name;
    EncryptionProfile profile;
    std::string text;
  };
  // The refusals come from three places: a profile that does not suit the extension, an extension
  // without encrypted save, and a suitable profile with a value out of range. The text for the
  // first two names what would be accepted.
  const Case cases[] = {
      {"a.xls", standard,
       "XLS write does not support encryption profile \"standard\"; an .xls file takes the "
       "profiles \"default\", \"rc4-cryptoapi\", \"rc4-legacy\" and \"xor\""},
      {"a.xlsx", xor_profile,
       "OOXML write does not yet support encryption profile \"xor\"; an .xlsx, .xlsm, .xltx or .xltm file takes the "
       "profiles \"default\", \"agile\" and \"standard\""},
      {"a.xlsm", EncryptionProfile::with_key_bits(K::OoxmlBinaryRc4, 40),
       "OOXML write does not yet support encryption profile \"binary-rc4\"; an .xlsx, .xlsm, .xltx "
       "or .xltm file takes the profiles \"default\", \"agile\" and \"standard\""},
      {"a.csv", EncryptionProfile{}, "encrypted save is only implemented for .xlsx-family and .xls extensions; got "},
      {"noext", EncryptionProfile{}, "encrypted save is only implemented for .xlsx-family and .xls extensions; got "},
      {"a.xlsx", EncryptionProfile::agile(512, 1000),
       "Unsupported XLSX encryption: Agile keyBits=512 (only 128/192/256 supported)"},
      {"a.xltm", EncryptionProfile::with_key_bits(K::OoxmlStandard, 40),
       "Unsupported XLSX encryption: Standard keyBits=40 (only 128/192/256 supported)"},
      {"b.xls", xor_profile, "Invalid XLS format: crypto: XOR Obfuscation password must be \u2264 15 characters (got 16)"},
  };
  for (const Case& c : cases) {
    // Sixteen characters are one more than XOR allows. The row is picked out by its file name, so
    // a second row called b.xls would get the long password as well.
    const std::string password = std::string_view(c.name) == "b.xls" ? std::string(16, 'p') : std::string("pw");
    auto r = save_workbook_with_password(wb, dir.file(c.name), password, c.profile);
    ASSERT_FALSE(r) << c.name;
    std::string want = c.text;
    // Texts that end in "got " are completed here, because the path contains the temporary
    // folder's name and is not known when the table is written.
    if (want.ends_with("got ")) want += dir.file(c.name);
    EXPECT_EQ(r.error().display(), want);
    // A refused save must not leave an empty or partial file under the requested name.
    EXPECT_FALSE(std::filesystem::exists(dir.file(c.name))) << c.name;
  }
  // The quotes are part of the returned name. The key size and spin count do not show in it.
  EXPECT_EQ(encryption_profile_name(EncryptionProfile::agile(128, 7)), "\"agile\"");
  EXPECT_EQ(encryption_profile_name(EncryptionProfile{}), "\"default\"");

  // A wanted password, the default allowed as well, and the integrity check on. The same options
  // are used for every open below, so the differences come from the files.
  PasswordOpenOptions options{std::string("pw"), true, false};
  // A plain package and a CSV file open whatever the password.
  auto opened = open_workbook_with_password(plain, options);
  ASSERT_TRUE(opened);
  EXPECT_EQ(a1_number(*opened), 5);
  ASSERT_TRUE(open_workbook_with_password(dir.write("p.csv", "h\n1\n"), options));
  // A compound file without the encryption streams, or one that does not
  // read as a compound file, goes to the XLS reader; a damaged envelope
  // does not.
  auto xls = open_workbook_with_password(dir.write("w.xls", xls_bytes(9)), options);
  ASSERT_TRUE(xls) << xls.error().display();
  EXPECT_EQ(a1_number(*xls), 9);
  const std::string signature_only = std::string(reinterpret_cast<const char*>(cfb::kCfbSignature), 8) + "junk";
  auto junk = open_workbook_with_password(dir.write("j.xls", signature_only), options);
  // The signature is right but the container cannot be read. The name ends in .xls, so the message
  // speaks of an XLS workbook and not of an encrypted package.
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().display(), "IO error: damaged compound file (the container of an XLS workbook): file too small for CFB header");
  auto enc = open_workbook_with_password(dir.write("e.xlsx", cfb_with("/EncryptedPackage")), options);
  // One of the two encryption streams is enough to make this an envelope. It is reported as
  // damaged and not handed to the XLS reader.
  ASSERT_FALSE(enc);
  EXPECT_TRUE(enc.error().display().starts_with(
      "Invalid XLSX format: damaged encrypted package: its encryption information cannot be read ("))
      << enc.error().display();
  EXPECT_EQ(enc.error().kind(), FileError::Kind::Corrupt);
  auto missing = open_workbook_with_password(dir.file("gone.xlsx"), options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "No such file or directory (os error 2)");
  // The errno survives next to the text, so a caller can test for a missing file without comparing
  // strings.
  EXPECT_EQ(missing.error().os_error(), ENOENT);
}

// The package inside an encrypted file, decrypted by the encryption layer alone.
std::string package_inside(const std::string& path, std::string_view password) {
  // Reads the saved file from disk and uses the container and encryption layers directly, so the
  // result does not depend on the front door's own open.
  auto file = read_file_bytes(path);
  EXPECT_TRUE(file);
  auto envelope = cfb::read_encrypted_envelope(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(file->data()), file->size()));
  EXPECT_TRUE(envelope);
  if (!envelope) return {};
  auto plain = crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, password);
  EXPECT_TRUE(plain);
  return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

TEST(FrontDoor, PasswordSaveAndOpenRoundTrip) {
  TempDir dir;
  core::Workbook wb = core::workbook_new();
  (void)wb.worksheet(0)->set_cell_value(0, 0, CellValue::number(5));
  using K = EncryptionProfile::Kind;
  using PK = xlsx::WorkbookPackageKind;
  struct Case {
    const char* name;
    EncryptionProfile profile;
    PK kind;  // what the package inside says it is
  };
  // The rows cover the four extensions of the family, one in capitals, with both schemes and three
  // key sizes. The last column is what the extension alone has to select, whatever the profile.
  const Case cases[] = {
      {"d.xlsx", EncryptionProfile{}, PK::Workbook},  // Agile, 256 bits, 100,000 spins
      {"a.XLSM", EncryptionProfile::agile(128, 1000), PK::MacroEnabled},
      {"s.xltx", EncryptionProfile::with_key_bits(K::OoxmlStandard, 192), PK::Template},
      {"a.xltm", EncryptionProfile::agile(192, 10), PK::MacroEnabledTemplate},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    auto saved = save_workbook_with_password(wb, path, std::string("Pässwort"), c.profile);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().display();
    // Compares whole packages byte for byte, which works only as long as the writer gives
    // identical bytes for the same workbook and kind. Anything variable in the output, such as the
    // current time, would break it.
    EXPECT_EQ(package_inside(path, "Pässwort"), *xlsx::write_xlsx_bytes(wb, c.kind)) << c.name;
    auto opened = open_workbook_with_password(path, PasswordOpenOptions{std::string("Pässwort"), true, false});
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    EXPECT_EQ(a1_number(*opened), 5) << c.name;
    // A wrong password is final: the XLS reader is not tried.
    auto wrong = open_workbook_with_password(path, PasswordOpenOptions{std::string("Passwort"), true, false});
    // The password differs from the right one just in "a" for "ä", so the letters outside ASCII
    // have to take part in the key.
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().display(), "Incorrect password for encrypted XLSX file") << c.name;
  }
  // The plain open of an encrypted package says that a password is needed.
  auto plain_open = open_workbook_path(dir.file("d.xlsx"));
  ASSERT_FALSE(plain_open);
  EXPECT_EQ(plain_open.error().display(), "Encrypted XLSX file: workbook is encrypted but no password was supplied");
  // A failed encryption leaves the previous file as it was.
  const std::string previous = dir.write("keep.xlsx", "previous bytes");
  // The spin count is one above the limit. The workbook is refused in the encryption step, and the
  // file already at that path has to keep its bytes.
  ASSERT_FALSE(save_workbook_with_password(wb, previous, std::string("pw"), EncryptionProfile::agile(256, 10'000'001)));
  EXPECT_EQ(*read_file_bytes(previous), "previous bytes");
  // A folder that does not exist: the operating system's words.
  auto no_folder = save_workbook_with_password(wb, dir.file("none/x.xlsx"), std::string("pw"),
                                               EncryptionProfile::agile(128, 1));
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().display().starts_with("IO error: No such file or directory"))
      << no_folder.error().display();
}

// The failure of a result, or none.
template <class T>
std::optional<FileError> failure(const FileResult<T>& result) {
  // Takes the error out of a result of any type, so that opens and saves fit into one table. The
  // error is returned by value and outlives the temporary result it came from.
  if (result) return std::nullopt;
  return result.error();
}

// Whatever format failed, the failure says by its kind what went wrong, so
// that callers never read the message to decide; the system's failures keep
// their errno.
TEST(FrontDoor, FailuresKeepTheirKind) {
  TempDir dir;
  core::Workbook wb = core::workbook_new();
  using K = FileError::Kind;
  // One encrypted file serves three rows below: the plain open, the open without a password and
  // the open with a wrong one. A single spin keeps that quick.
  const std::string encrypted = dir.file("e.xlsx");
  ASSERT_TRUE(save_workbook_with_password(wb, encrypted, std::string("pw"), EncryptionProfile::agile(128, 1)));
  const PasswordOpenOptions wrong{std::string("other"), true, false};
  const PasswordOpenOptions none{std::nullopt, false, false};
  // The first 200 bytes still carry the zip signature but not the directory at the archive's end.
  // The content is therefore recognised as a package and then found damaged, not unknown.
  const std::string cut = xlsx_bytes(1).substr(0, 200);
  // The calls run while the table is being built, and the loop merely looks at their outcomes. The
  // system's error number is 0 for failures that did not come from the operating system.
  const struct {
    const char* what;
    std::optional<FileError> error;
    K kind;
    int os_error;
  } cases[] = {
      {"missing", failure(open_workbook_path(dir.file("gone.xlsx"))), K::Io, ENOENT},
      {"folder", failure(open_workbook_path(dir.file(""))), K::Io, EISDIR},
      {"unknown name", failure(open_workbook_path(dir.write("a.txt", "abc"))), K::NotAWorkbook, 0},
      {"unknown bytes", failure(open_workbook_bytes("abc")), K::NotAWorkbook, 0},
      {"damaged", failure(open_workbook_bytes(cut)), K::Corrupt, 0},
      {"xlsb", failure(open_workbook_bytes(zip_with({"xl/workbook.bin"}))), K::Corrupt, 0},
      {"encrypted, plain open", failure(open_workbook_path(encrypted)), K::PasswordRequired, 0},
      {"encrypted, no password", failure(open_workbook_with_password(encrypted, none)), K::PasswordRequired, 0},
      {"wrong password", failure(open_workbook_with_password(encrypted, wrong)), K::IncorrectPassword, 0},
      {"profile",
       failure(save_workbook_with_password(wb, dir.file("p.xlsx"), std::string("pw"),
                                           EncryptionProfile::plain(EncryptionProfile::Kind::XlsXor))),
       K::InvalidArgument, 0},
      {"spin count",
       failure(save_workbook_with_password(wb, dir.file("s.xlsx"), std::string("pw"),
                                           EncryptionProfile::agile(256, 10'000'001))),
       K::UnsupportedEncryption, 0},
      {"no folder", failure(save_workbook_path(wb, dir.file("no/x.xlsx"))), K::Io, ENOENT},
      {"no folder, csv", failure(save_workbook_path(wb, dir.file("no/x.csv"))), K::Io, ENOENT},
      {"no worksheet", failure(save_workbook_path(core::workbook_new_empty(), dir.file("x.csv"))), K::Model, 0},
      {"no worksheet, xls", failure(save_workbook_path(core::workbook_new_empty(), dir.file("x.xls"))), K::Model, 0},
      {"no folder, xls", failure(save_workbook_path(wb, dir.file("no/x.xls"))), K::Io, ENOENT},
  };
  for (const auto& c : cases) {
    // An empty error means that the call succeeded. The test stops here with the row's name before
    // the error is read.
    ASSERT_TRUE(c.error) << c.what;
    EXPECT_EQ(c.error->kind(), c.kind) << c.what << ": " << c.error->display();
    // Checked for every row, so an errno that turns up in a format error is as much a failure as
    // one missing from an I/O error.
    EXPECT_EQ(c.error->os_error(), c.os_error) << c.what;
  }
}

}  // namespace
}  // namespace tabvell::io
