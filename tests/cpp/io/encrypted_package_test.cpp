// The password open and the encrypted save of XLSX packages through the
// front door: round trips through both schemes, the envelope as other
// programs expect it, the error of each way a password open can fail, and
// damaged envelopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../xlsx/loader_test_util.h"
#include "cfb/builder.h"
#include "cfb/compound_file.h"
#include "cfb/encrypted_envelope.h"
#include "core/workbook.h"
#include "crypto/package_encryption.h"
#include "io/encrypted_package.h"
#include "io/front_door.h"
#include "xlsx/writer/xlsx_writer.h"
#include "../corpus.h"

namespace tabvell::io {
namespace {

using xlsx::open_xlsx_bytes;
using xlsx::WorkbookPackageKind;
using xlsx::write_xlsx_bytes;
namespace test = xlsx::test;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using core::CellValue;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string instead of an error, so a missing file shows up later, as a failed open of empty bytes.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The view borrows the vector's storage, so the vector has to outlive it. Helpers that return
// decrypted or built bytes copy the view into a std::string before their local result goes away.
std::string_view as_text(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
// The way back, for the container layer, which takes unsigned bytes. It borrows too: the caller's
// string must stay alive while the span is in use.
std::span<const std::uint8_t> as_span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Covers a number, text outside ASCII, a boolean and a second sheet with a negative number away
// from the origin. Indices are zero-based row and column, so (3, 2) on the second sheet is C4.
core::Workbook sample() {
  core::Workbook wb = core::workbook_new();
  core::Worksheet& ws = *wb.worksheet(0);
  (void)ws.set_cell_value(0, 0, CellValue::number(2.5));
  (void)ws.set_cell_value(0, 1, CellValue::text(core::shared_text_from_bytes("Grüße, 世界")));
  (void)ws.set_cell_value(1, 0, CellValue::boolean(true));
  (void)wb.add_worksheet("Second");
  (void)wb.worksheet(1)->set_cell_value(3, 2, CellValue::number(-7));
  return wb;
}

// The two flags after the password are the use of the default password and the skipping of the
// integrity check. Both are off here, so a test that needs either spells the options out itself.
PasswordOpenOptions with_password(std::string password) { return {std::move(password), false, false}; }

// Opens from memory, where no file name can influence the choice of reader. Tests that depend on
// the name go through open_file_error instead.
FileResult<core::Workbook> open_xlsx_with_password(std::string_view bytes, const PasswordOpenOptions& options) {
  return open_workbook_bytes_with_password(bytes, options);
}

// Success becomes the word "opened", so a table can hold successes and failures in one string
// column and compare both in the same way.
std::string open_error(std::string_view bytes, const PasswordOpenOptions& options) {
  auto r = open_xlsx_with_password(bytes, options);
  return r ? "opened" : r.error().display();
}

// The same for a file of that name, as users open one.
std::string open_file_error(std::string_view bytes, const PasswordOpenOptions& options, const char* name) {
  // The name matters because its extension takes part in choosing the reader. It is also the whole
  // of the file's identity in the shared temporary folder, so two calls with one name must not
  // overlap.
  const fs::path path = fs::path(::testing::TempDir()) / name;
  {
    // The stream lives in a block of its own: its destructor flushes and closes the file before
    // the open below reads it. Without the block the reader could meet an empty or partial file.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto r = open_workbook_with_password(path.string(), options);
  // Removed before the result is examined, so a failing open leaves nothing behind for the next
  // call with the same name.
  fs::remove(path);
  return r ? "opened" : r.error().display();
}

// Decrypts with the encryption layer alone, to see the package inside.
std::string decrypt_plain(std::string_view file, std::string_view password) {
  // Goes around the front door on purpose: a mistake shared by the front door's save and open
  // would cancel out in a round trip, but not here.
  auto envelope = cfb::read_encrypted_envelope(as_span(file));
  EXPECT_TRUE(envelope);
  // EXPECT_TRUE records a failure and carries on, and the ASSERT macros cannot be used in a
  // function that returns a value. The explicit return is what keeps the missing envelope from
  // being dereferenced.
  if (!envelope) return {};
  auto plain = crypto::decrypt_package(envelope->encryption_info, envelope->encrypted_package, password);
  EXPECT_TRUE(plain) << plain.error().debug();
  return plain ? std::string(as_text(*plain)) : std::string();
}

// Writes the plain package first and then encrypts those bytes, the two steps of a password save
// without the file. The workbook must be one the writer accepts, since its result is dereferenced
// unchecked.
std::string encrypted(const core::Workbook& wb, std::string_view password, OoxmlEncryptOptions options,
                      WorkbookPackageKind kind = WorkbookPackageKind::Workbook) {
  auto r = encrypt_ooxml_package(*write_xlsx_bytes(wb, kind), password, options);
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  return r ? std::string(as_text(*r)) : std::string();
}

// The envelope's entries as "path:size" (storages without a size), in
// directory order below each storage.
std::vector<std::string> envelope_entries(std::string_view file) {
  // Turns the container's directory into a flat list. Siblings in a compound file form a binary
  // tree, and a storage points at the root of the tree of its own children, so one recursion
  // handles both directions.
  auto cfb = cfb::read_compound_file(as_span(file));
  EXPECT_TRUE(cfb);
  std::vector<std::string> out;
  if (!cfb) return out;
  // Held in a std::function because the lambda calls itself and needs a name with a type to
  // capture. The reference capture lets it append to the one shared output list.
  std::function<void(std::uint32_t, const std::string&)> walk = [&](std::uint32_t id, const std::string& parent) {
    // Ends a branch at the "no stream" marker and also at an id past the end of the directory,
    // which would otherwise index outside the entries.
    if (id == cfb::kNoStream || id >= cfb->entries.size()) return;
    const cfb::DirectoryEntry& e = cfb->entries[id];
    walk(e.left_sibling, parent);
    const std::string path = parent + "/" + e.name;
    if (e.object_type == cfb::kEntryStorage) {
      out.push_back(path);
      // Children get the storage's path as their parent, while siblings on the left and right keep
      // the parent they were called with.
      walk(e.child, path);
    } else {
      out.push_back(path + ":" + std::to_string(e.stream_size));
    }
    walk(e.right_sibling, parent);
  };
  // Entry 0 is the root storage. Starting from its child with an empty parent leaves the root's
  // own name out, so top-level paths begin with a single slash.
  walk(cfb->entries[0].child, "");
  // Byte-wise sorting makes the list independent of the shape of the sibling tree. Names that
  // start with the control byte 6 come first, and "EncryptedPackage" comes before "EncryptionInfo"
  // because 'e' sorts before 'i'.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EncryptedPackage, RoundTripsThroughBothSchemes) {
  const core::Workbook wb = sample();
  const std::string plain = *write_xlsx_bytes(wb);
  // What to expect comes from opening the plain package, not from the workbook in memory. A change
  // that the XLSX save and open make by themselves is then on both sides, and just the encryption
  // is under test.
  const std::string expected = test::describe_workbook(open_xlsx_bytes(plain)->workbook);
  struct Case {
    OoxmlEncryptOptions options;
    const char* password;
  };
  // The fields are the scheme (true for Standard), the key bits and the spin count. The Standard
  // rows give 0 spins, and the Agile row with a single spin covers the low end.
  const Case cases[] = {
      {{false, 256, 100'000}, "Pässwörd 1"},  // the default profile
      {{false, 128, 1000}, "pw"},
      {{false, 192, 1}, "pw"},
      {{true, 128, 0}, "Pässwörd 1"},
      {{true, 256, 0}, ""},  // an empty password is a password
  };
  for (const Case& c : cases) {
    // Names the scheme and key size in any failure below, for example "0/192" for the third row,
    // since the assertions themselves do not say which row they belong to.
    SCOPED_TRACE(std::to_string(c.options.use_standard) + "/" + std::to_string(c.options.key_bits));
    const std::string file = encrypted(wb, c.password, c.options);
    // The package inside is exactly the one the plain save writes.
    EXPECT_EQ(decrypt_plain(file, c.password), plain);
    // The second path to the same content: after the encryption layer alone has given the package
    // back, the front door has to find the envelope, decrypt it and load the workbook.
    auto opened = open_xlsx_with_password(file, with_password(c.password));
    ASSERT_TRUE(opened) << opened.error().display();
    EXPECT_EQ(test::describe_workbook(*opened), expected);
    // Runs for the row with the empty password as well, so an empty password has to be verified
    // like any other and must not let a different one through.
    EXPECT_EQ(open_error(file, with_password("wrong")), "Incorrect password for encrypted XLSX file");
  }
}

TEST(EncryptedPackage, EnvelopeHoldsTheDataSpacesForAgileOnly) {
  const core::Workbook wb = sample();
  // Ten spins keep the key derivation cheap. The layout of the envelope is what is tested here,
  // not the strength of the key.
  const std::string agile = encrypted(wb, "pw", {false, 128, 10});
  std::vector<std::string> entries = envelope_entries(agile);
  // Eight entries for the data spaces plus the two encryption streams. The exact count comes first
  // because the code below indexes entries 8 and 9 and takes an iterator eight places in.
  ASSERT_EQ(entries.size(), 10u);
  const std::vector<std::string> data_spaces(entries.begin(), entries.begin() + 8);
  // The literals are split after \x06 because a hex escape takes as many hex digits as follow, and
  // the "Da" of "DataSpaces" would be read as part of it. "\x06Primary" needs no split, as P is no
  // hex digit.
  EXPECT_EQ(data_spaces, (std::vector<std::string>{
                             "/\x06" "DataSpaces",
                             "/\x06" "DataSpaces/DataSpaceInfo",
                             "/\x06" "DataSpaces/DataSpaceInfo/StrongEncryptionDataSpace:64",
                             "/\x06" "DataSpaces/DataSpaceMap:112",
                             "/\x06" "DataSpaces/TransformInfo",
                             "/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform",
                             "/\x06" "DataSpaces/TransformInfo/StrongEncryptionTransform/\x06Primary:200",
                             "/\x06" "DataSpaces/Version:76",
                         }));
  // Just the path is compared for these two streams. The length of the first follows the package
  // that was written, which this test does not pin down.
  EXPECT_TRUE(entries[8].starts_with("/EncryptedPackage:"));
  EXPECT_TRUE(entries[9].starts_with("/EncryptionInfo:"));
  // SHA-512 is the hash of every Agile save.
  auto envelope = cfb::read_encrypted_envelope(as_span(agile));
  ASSERT_TRUE(envelope);
  // The search runs over the whole stream as text, so the binary header in front of the XML does
  // not matter.
  EXPECT_NE(as_text(envelope->encryption_info).find("hashAlgorithm=\"SHA512\""), std::string_view::npos);

  const std::string standard = encrypted(wb, "pw", {true, 128, 0});
  entries = envelope_entries(standard);
  // The Standard scheme writes no data spaces, so the two encryption streams are the entire
  // directory.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].starts_with("/EncryptedPackage:"));
  EXPECT_EQ(entries[1], "/EncryptionInfo:224");
}

TEST(EncryptedPackage, UnsupportedSettingsFailWithTheEncryptionsText) {
  const core::Workbook wb = sample();
  // Each row breaks one setting: a key size outside the three accepted ones for either scheme, or
  // a spin count one above the limit of 10,000,000.
  const std::pair<OoxmlEncryptOptions, const char*> cases[] = {
      {{false, 512, 1000}, "Unsupported XLSX encryption: Agile keyBits=512 (only 128/192/256 supported)"},
      {{false, 256, 10'000'001},
       "Unsupported XLSX encryption: Agile spinCount=10000001 exceeds MS-OFFCRYPTO limit of 10000000"},
      {{true, 64, 0}, "Unsupported XLSX encryption: Standard keyBits=64 (only 128/192/256 supported)"},
  };
  for (const auto& [options, text] : cases) {
    auto r = encrypt_ooxml_package(*write_xlsx_bytes(wb), "pw", options);
    // Stops the test if the encryption unexpectedly succeeds, because the next line reads an error
    // that would not exist.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), text);
  }
}

TEST(EncryptedPackage, PackageKindNamesTheWorkbookContentType) {
  const core::Workbook wb = sample();
  const std::pair<WorkbookPackageKind, const char*> cases[] = {
      {WorkbookPackageKind::Workbook, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
      {WorkbookPackageKind::MacroEnabled, "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
      {WorkbookPackageKind::Template,
       "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
      {WorkbookPackageKind::MacroEnabledTemplate, "application/vnd.ms-excel.template.macroEnabled.main+xml"},
  };
  for (const auto& [kind, type] : cases) {
    // The kind goes in at the plain save, before encryption. The envelope around the package is
    // requested with the same settings for each kind, so the difference has to be looked for
    // inside.
    const std::string file = encrypted(wb, "pw", {false, 128, 10}, kind);
    const std::string plain = decrypt_plain(file, "pw");
    EXPECT_EQ(plain, *write_xlsx_bytes(wb, kind)) << type;
    // The archive borrows the decrypted string instead of owning it. The string is declared
    // earlier in the same loop body, so it is destroyed after the archive.
    auto zip = opc::ZipArchive::open(opc::ByteSource::borrowed(plain));
    ASSERT_TRUE(zip);
    std::string content_types;
    // Looks the content types part up by name, so its position in the archive is free. If it were
    // missing, the text would stay empty and the search below would fail.
    for (std::uint64_t i = 0; i < (*zip)->entry_count(); ++i) {
      if ((*zip)->entry_name(i) == "[Content_Types].xml") {
        auto stream = (*zip)->open_entry(i, "[Content_Types].xml");
        ASSERT_TRUE(stream);
        auto all = stream->read_all();
        ASSERT_TRUE(all);
        content_types = *all;
      }
    }
    // A literal text search: the part name and the content type must stand next to each other in
    // this order, separated by one space. A writer that swaps the attributes would fail here
    // although the XML means the same.
    EXPECT_NE(content_types.find(std::string("PartName=\"/xl/workbook.xml\" ContentType=\"") + type + "\""),
              std::string::npos)
        << content_types;
    // Templates and macro-enabled packages have to load as workbooks too, not just carry the right
    // label.
    auto opened = open_xlsx_with_password(file, with_password("pw"));
    ASSERT_TRUE(opened) << type << ": " << opened.error().display();
  }
}

// A compound file with the given streams.
std::string cfb_with(std::initializer_list<std::pair<const char*, Bytes>> streams) {
  // Builds a well-formed container with arbitrary contents, for files that have one encryption
  // stream, or none. All streams have to be added before the build, because the builder is moved
  // into it.
  cfb::CfbBuilder b;
  for (const auto& [path, data] : streams) EXPECT_TRUE(cfb::cfb_add_stream(b, path, Bytes(data)));
  auto bytes = cfb::cfb_build(std::move(b));
  EXPECT_TRUE(bytes);
  return bytes ? std::string(as_text(*bytes)) : std::string();
}

TEST(EncryptedPackage, PasswordChoiceAndEnvelopeErrors) {
  const core::Workbook wb = sample();
  const std::string own = encrypted(wb, "secret", {false, 128, 10});
  // Protected with the default password itself, so it can be opened without naming a password when
  // the default is allowed. The other encrypted file has a password of its own, which the default
  // cannot open.
  const std::string by_default = encrypted(wb, crypto::kDefaultPassword, {true, 128, 0});
  const std::string plain = *write_xlsx_bytes(wb);
  // The eight signature bytes make this look like a compound file, while what follows is far too
  // short for a header. It is recognised as a container and then cannot be read.
  const std::string not_cfb = std::string(reinterpret_cast<const char*>(cfb::kCfbSignature), 8) + "garbage";
  const std::string no_password = "Encrypted XLSX file: workbook is encrypted but no password was supplied";
  const char* none = nullptr;  // no password given
  struct Case {
    const char* what;
    std::string bytes;
    const char* password;
    bool use_default;
    std::string result;  // "opened", the whole text, or its start followed by "..."
  };
  // The rows run from plain packages over the choice of password to half an envelope. The
  // seven-byte row is one byte shorter than the compound file signature, so it falls through to
  // the zip reader. The rows with one stream show that either stream alone already counts as an
  // encrypted package.
  const Case cases[] = {
      {"plain package, any password", plain, "x", false, "opened"},
      {"plain package, no password", plain, none, false, "opened"},
      {"too short for a signature", plain.substr(0, 7), "x", false, "ZIP error: ..."},
      {"no password, no default: not decrypted", own, none, false, no_password},
      {"no password, default tried on a file of its own", own, none, true, no_password},
      {"default password opens a file protected with it", by_default, none, true, "opened"},
      {"an empty password is tried, not the default", by_default, "", true,
       "Incorrect password for encrypted XLSX file"},
      {"wrong password", own, "Secret", true, "Incorrect password for encrypted XLSX file"},
      {"package stream alone", cfb_with({{"/EncryptedPackage", Bytes(600, 1)}}), "x", false,
       "Invalid XLSX format: damaged encrypted package: its encryption information cannot be read ..."},
      {"information stream alone", cfb_with({{"/EncryptionInfo", Bytes(600, 1)}}), "x", false,
       "Invalid XLSX format: damaged encrypted package: its encrypted content cannot be read ..."},
  };
  auto expect = [](const std::string& got, const std::string& result, const char* what) {
    // Drops the three dots and compares the start, for messages whose tail comes from a lower
    // layer. Other expectations must match in full.
    if (result.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(result.substr(0, result.size() - 3))) << what << ": " << got;
    } else {
      EXPECT_EQ(got, result) << what;
    }
  };
  for (const Case& c : cases) {
    PasswordOpenOptions options;
    // A null pointer leaves the password unset, while "" sets an empty one. The two differ in the
    // results: with the default allowed, no password opens the file and an empty password is
    // refused.
    if (c.password) options.password = c.password;
    options.use_default_password = c.use_default;
    // The same bytes go through memory and through a file named book.xlsx, and both must give the
    // same result for every row.
    expect(open_error(c.bytes, options), c.result, c.what);
    expect(open_file_error(c.bytes, options, "book.xlsx"), c.result, c.what);
  }
  // A compound file that is no envelope is an XLS workbook, unless it cannot
  // be read at all and its name calls it an encrypted package.
  const PasswordOpenOptions pw = with_password("x");
  // rfind with position 0 can match just at the start, so a result of 0 means "begins with". The
  // same unreadable bytes are opened under three conditions: an XLSX name, an XLS name and no name
  // at all.
  EXPECT_EQ(open_file_error(not_cfb, pw, "book.xlsx").rfind("Invalid XLSX format: damaged compound file (the container of an encrypted package): ", 0), 0u);
  EXPECT_EQ(open_file_error(not_cfb, pw, "book.xls").rfind("IO error: ", 0), 0u);
  EXPECT_EQ(open_error(not_cfb, pw).rfind("IO error: ", 0), 0u);
  // A package that decrypts to no zip was damaged in its envelope.
  auto not_zip = encrypt_ooxml_package("no zip here", "x", {true, 128, 0});
  // Encrypting text that is no package works, as the encryption takes any bytes. The password is
  // right, so the open gets through decryption and fails in the zip reader.
  ASSERT_TRUE(not_zip);
  EXPECT_EQ(open_error(as_text(*not_zip), pw).rfind("Invalid XLSX format: the decrypted package is damaged: ZIP error: ", 0),
            0u)
      << open_error(as_text(*not_zip), pw);
  const std::string no_streams = cfb_with({{"/Workbook", Bytes(600, 1)}});
  // A readable container without encryption streams is not an envelope, so neither the password
  // nor the .xlsx name may change the outcome: the error equals that of a plain open from memory.
  EXPECT_EQ(open_file_error(no_streams, pw, "book.xlsx"), open_error(no_streams, {}));
}

// The envelope of `file` rebuilt with its streams changed by `edit`.
template <class Edit>
std::string rebuilt(const std::string& file, Edit edit) {
  // Takes a valid envelope apart, lets the edit change one of its streams and packs it again. The
  // container itself stays well formed, so a failure comes from the streams' contents.
  auto envelope = cfb::read_encrypted_envelope(as_span(file));
  EXPECT_TRUE(envelope);
  crypto::AgileEncryptedStreams streams;
  streams.encryption_info = std::move(envelope->encryption_info);
  streams.encrypted_package = std::move(envelope->encrypted_package);
  // The data space streams are built afresh, not taken from the file, so an edit can reach just
  // the information and the encrypted package.
  streams.data_space_streams = crypto::build_data_space_streams();
  // Has to run before the build below, which moves the streams away.
  edit(streams.encryption_info, streams.encrypted_package);
  auto built = cfb::build_agile_envelope(std::move(streams));
  EXPECT_TRUE(built);
  return built ? std::string(as_text(*built)) : std::string();
}

TEST(EncryptedPackage, IntegrityCheckCanBeSkipped) {
  const core::Workbook wb = sample();
  const std::string file = encrypted(wb, "pw", {false, 256, 10});
  // A block appended to the encrypted package lies past the declared size:
  // the package decrypts as before, but the HMAC over the stream differs.
  const std::string tampered = rebuilt(file, [](Bytes&, Bytes& package) { package.insert(package.end(), 16, 0xAB); });
  // The appended 16 bytes are one whole AES block, so the stream keeps a valid length and the
  // password is accepted. The integrity check is the one step left that can notice the change.
  EXPECT_EQ(open_error(tampered, with_password("pw")), "Encrypted XLSX file failed integrity check (HMAC mismatch)");
  // The third option skips the integrity check. The surplus block is then ignored, since the
  // declared size ends before it.
  auto opened = open_xlsx_with_password(tampered, {std::string("pw"), false, true});
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(test::describe_workbook(*opened),
            test::describe_workbook(open_xlsx_bytes(*write_xlsx_bytes(wb))->workbook));
}

// Changes the first occurrence only, which matters because attribute names such as saltValue can
// occur in several elements. The replacement may have another length.
void replace_once(Bytes& bytes, std::string_view from, std::string_view to) {
  std::string text(as_text(bytes));
  const std::size_t at = text.find(from);
  // An edit that no longer finds its text must fail loudly, or the case would run on an undamaged
  // envelope. The assertion leaves this helper alone, not the test that called it.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  bytes.assign(text.begin(), text.end());
}

// Damaged envelopes fail with an error of the encryption or of the package,
// never with a crash, a hang or an unbounded allocation.
TEST(EncryptedPackage, DamagedEnvelopesFailCleanly) {
  const core::Workbook wb = sample();
  const std::string file = encrypted(wb, "pw", {false, 256, 10});
  using Edit = std::function<void(Bytes&, Bytes&)>;
  // The returned edit holds views, not strings, so the text behind them must live until the edit
  // has run. Literals do, and so does a temporary in the same full expression as the call to
  // rebuilt.
  auto info_edit = [](std::string_view from, std::string_view to) -> Edit {
    return [=](Bytes& info, Bytes&) { replace_once(info, from, to); };
  };
  auto set_size = [](std::uint64_t size) -> Edit {
    return [=](Bytes&, Bytes& package) {
      // The encrypted package begins with the plain size as eight little-endian bytes. For a size
      // of 2^40 the shift by 40 puts a 1 into byte 5 and the other bytes become 0.
      for (int i = 0; i < 8; ++i) package[i] = static_cast<std::uint8_t>(size >> (8 * i));
    };
  };
  // The first group damages the information stream: its length, its version, its XML and then
  // single values. The second damages the package stream: cut inside the size field, cut right
  // after it, one byte short of a whole block, and sizes that do not fit the data.
  const std::pair<const char*, Edit> cases[] = {
      {"empty information", [](Bytes& info, Bytes&) { info.clear(); }},
      {"information cut in its header", [](Bytes& info, Bytes&) { info.resize(6); }},
      {"information cut in its XML", [](Bytes& info, Bytes&) { info.resize(info.size() / 2); }},
      {"unknown version", [](Bytes& info, Bytes&) { info[0] = 9; }},
      {"XML not well formed", info_edit("<keyEncryptors>", "<keyEncryptors")},
      {"no password key encryptor", info_edit("keyEncryptor/password\"><p:encryptedKey", "x\"><p:encryptedKex")},
      {"salt not base64", info_edit("saltValue=\"", "saltValue=\"*")},
      {"spin count beyond the limit", info_edit("spinCount=\"10\"", "spinCount=\"4294967295\"")},
      {"key bits beyond the hash", info_edit("keyBits=\"256\"", "keyBits=\"4096\"")},
      {"zero block size", info_edit("blockSize=\"16\"", "blockSize=\"0\"")},
      {"unknown hash", info_edit("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD2\"")},
      {"empty package stream", [](Bytes&, Bytes& package) { package.clear(); }},
      {"package cut in its size", [](Bytes&, Bytes& package) { package.resize(5); }},
      {"package size only", [](Bytes&, Bytes& package) { package.resize(8); }},
      {"package not whole blocks", [](Bytes&, Bytes& package) { package.pop_back(); }},
      {"declared size beyond the data", set_size(std::uint64_t{1} << 40)},
      {"declared size of 2^64-1", set_size(~std::uint64_t{0})},
      {"declared size zero", set_size(0)},
  };
  // Sizes that the reader takes from the data itself (the key data's block
  // size only cuts IVs to the AES block; the salt is as long as its value)
  // are read without an allocation of the declared size.
  for (const char* attribute : {"blockSize", "saltSize"}) {
    // The quoted 16 is part of the search text, so a writer that chose another block or salt size
    // would make the edit fail and not pass unnoticed.
    const std::string from = std::string(attribute) + "=\"16\"";
    const std::string huge = rebuilt(file, info_edit(from, std::string(attribute) + "=\"4294967295\""));
    // These open with the integrity check on, because the HMAC is taken over the package stream
    // and the edit touches the information stream alone.
    EXPECT_EQ(open_error(huge, with_password("pw")), "opened") << attribute;
  }
  // Without the integrity key only a check that is skipped passes.
  const std::string no_hmac = rebuilt(file, info_edit("encryptedHmacKey=", "encryptedHmacKex="));
  // Renaming the attribute by one letter keeps the XML well formed while the integrity key can no
  // longer be found. The error therefore comes from the encryption layer and not from the XML
  // reader.
  EXPECT_TRUE(open_error(no_hmac, with_password("pw")).starts_with("Invalid XLSX format: crypto: "));
  EXPECT_EQ(open_error(no_hmac, {std::string("pw"), false, true}), "opened");
  // With the integrity check every damage is refused; skipping it, a damage
  // the decryption tolerates (a declared size beyond the data) may still
  // give the genuine workbook, never a different one.
  const std::string genuine = test::describe_workbook(open_xlsx_bytes(*write_xlsx_bytes(wb))->workbook);
  for (const auto& [what, edit] : cases) {
    const std::string damaged = rebuilt(file, edit);
    // Both settings run on the same damaged bytes, so a case that the integrity check would catch
    // also has to be handled by the later steps on their own.
    for (const bool skip : {false, true}) {
      auto r = open_xlsx_with_password(damaged, {std::string("pw"), false, skip});
      if (r) {
        // A damaged file that opens is acceptable under two conditions: the check was skipped, and
        // the workbook is the genuine one.
        EXPECT_TRUE(skip) << what;
        EXPECT_EQ(test::describe_workbook(*r), genuine) << what;
        continue;
      }
      // The error has to be one of four kinds that describe the file or its encryption. An I/O
      // kind, for instance, would send a caller looking in the wrong place.
      const ErrorCode kind = r.error().kind();
      EXPECT_TRUE(kind == ErrorCode::Corrupt || kind == ErrorCode::UnsupportedEncryption ||
                  kind == ErrorCode::IncorrectPassword || kind == ErrorCode::IntegrityCheckFailed)
          << what << " skip " << skip << ": " << r.error().display();
    }
  }
}

TEST(EncryptedPackage, CorpusFilesOpenAsTheirPlainCounterparts) {
  const fs::path dir = test_corpus::corpus_dir() / "encrypted";
  // The sample files may be absent on a machine, and then the test is skipped and does not fail.
  TABVELL_SKIP_WITHOUT_CORPUS(dir);
  const std::string file = read_file(dir / "example_password.xlsx");
  auto opened = open_xlsx_with_password(file, with_password("Password1234_"));
  ASSERT_TRUE(opened) << opened.error().display();
  auto plain = open_xlsx_bytes(read_file(dir / "example.xlsx"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(test::describe_workbook(*opened), test::describe_workbook(plain->workbook));
  // Two empty workbooks would also compare equal, so at least one cell has to have been read.
  EXPECT_GT(opened->worksheet(0)->sorted_cell_keys().size(), 0u);
  // The password without its final underscore: a near miss has to be refused like any other wrong
  // password.
  EXPECT_EQ(open_error(file, with_password("Password1234")), "Incorrect password for encrypted XLSX file");
  // A Standard-encrypted package (a word-processing document) loads as its
  // plain counterpart does.
  auto docx = open_xlsx_with_password(read_file(dir / "ecma376standard_password.docx"), with_password("Password1234_"));
  auto docx_plain = open_xlsx_bytes(read_file(dir / "ecma376standard_password_plain.docx"));
  // Does not fix whether the XLSX loader accepts a word-processing package. It requires that the
  // encrypted file and its plain counterpart get the same answer.
  ASSERT_EQ(docx.has_value(), docx_plain.has_value());
  if (docx) {
    EXPECT_EQ(test::describe_workbook(*docx), test::describe_workbook(docx_plain->workbook));
  }
}

}  // namespace
}  // namespace tabvell::io
