// Notes in XLSX packages: the comments part read, a sheet's notes loaded
// from its comments and VML parts (by relationship or under the names
// spreadsheet programs use), and written back as the comments part, the
// VML drawing and the worksheet's legacyDrawing.
#include <gtest/gtest.h>

#include "core/drawing/drawing_build.h"
#include "core/drawing/sheet_drawings.h"
#include "loader_test_util.h"
#include "ooxml/reader/comments_part.h"
#include "opc/zip.h"
#include "xlsx/writer/xlsx_writer.h"

namespace tabvell::xlsx {
namespace {

using test::PackageBuilder;

// Both arguments go in as raw markup, without escaping, so a caller can pass character references,
// stray bytes or broken tags and the reader meets them exactly as written. The authors' order
// matters: an authorId counts from 0 through them.
std::string comments_xml(std::string_view authors, std::string_view list) {
  return std::string("<comments xmlns=\"") + test::kMainNs + "\"><authors>" + std::string(authors) +
         "</authors><commentList>" + std::string(list) + "</commentList></comments>";
}

// Six comment elements go in and three entries come out, in file order. The range and the missing
// ref each cost only their own comment, and an authorId outside the list does not stop the
// reading.
TEST(CommentsPart, Reading) {
  test::LevelLog log;
  const ooxml::CommentsRead read = ooxml::read_comments_part(comments_xml(
      "<author/><author> Bob </author>",
      "<comment ref=\"B3\" authorId=\"1\"><text><t>plain _x0041_</t></text></comment>"
      "<comment ref=\"$B$3\" authorId=\"0\"><text><r><rPr><b/><sz val=\"9\"/></rPr><t>bold</t></r>"
      "<t>ignored</t><r><t xml:space=\"preserve\"> x</t></r></text></comment>"
      "<comment ref=\"A1:B2\" authorId=\"1\"><text><t>skipped</t></text></comment>"
      "<comment authorId=\"1\"><text><t>no ref</t></text></comment>"
      "<comment ref=\"C1\" authorId=\"5\"><text></text></comment>"
      "<comment ref=\"D1\" authorId=\"-1\"/>"), "tabvell_xlsx::reader::comments");
  ASSERT_FALSE(read.fault) << read.fault->message();
  const auto& c = read.comments;
  ASSERT_EQ(c.size(), 3u);
  // Rows and columns count from 0, so B3 is row 2, column 1.
  EXPECT_EQ(c[0].row, 2u);
  EXPECT_EQ(c[0].col, 1u);
  // authorId 1 picks the second author, and the spaces around the name are trimmed. The empty
  // first author element still takes index 0; if it were dropped, this id would point past Bob.
  EXPECT_EQ(c[0].comment.author, "Bob");
  // The escape _x0041_ is decoded to the character with hex code 41, "A". Text that stands
  // directly in the text element becomes a single run without a font.
  EXPECT_EQ(c[0].comment.text.runs, (std::vector<core::RichTextRun>{{"plain A", std::nullopt}}));
  // This entry comes from $B$3, which names the same cell as the first comment. The dollar signs
  // are accepted, and the reader leaves both entries in its result, without merging duplicates.
  EXPECT_EQ(c[1].comment.author, "");
  // The t element between the two runs adds nothing: once a run has been read, loose text beside
  // it is ignored, so there are two runs and not three.
  ASSERT_EQ(c[1].comment.text.runs.size(), 2u);
  EXPECT_EQ(c[1].comment.text.runs[0].font->bold, true);
  EXPECT_EQ(c[1].comment.text.runs[0].font->size, 9);
  // The leading space is part of the note's text and has to survive the reading.
  EXPECT_EQ(c[1].comment.text.runs[1].text, " x");
  EXPECT_EQ(c[2].comment.author, "");
  EXPECT_TRUE(c[2].comment.text.runs.empty());
  // The range A1:B2 is reported, while the comment without a ref is dropped without a line in the
  // log.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("Skipping comment at 'A1:B2'"), std::string::npos);

  // The comments element is closed while a comment is still open. That is an XML fault, returned
  // in the result beside whatever was read.
  EXPECT_TRUE(ooxml::read_comments_part("<comments><comment></comments>", "").fault);
}

// A comments part read, as text: each note's cell, author and runs, the
// warnings and the fault.
std::string described(std::string_view part) {
  test::LevelLog log;
  const ooxml::CommentsRead read = ooxml::read_comments_part(part, "tabvell_xlsx::reader::comments");
  std::string out;
  for (const core::CommentEntry& c : read.comments) {
    out += std::to_string(c.row) + "," + std::to_string(c.col) + " [" + c.comment.author + "]";
    // A font shows only as present or absent, so two readings that differ just in a font's
    // properties give the same text here.
    for (const core::RichTextRun& r : c.comment.text.runs) out += " {" + r.text + (r.font ? " font" : "") + "}";
    out += "\n";
  }
  // Warnings follow after all the notes, so their order among themselves is compared, but not
  // where they fell between the notes.
  for (const std::string& line : log.lines()) out += line + "\n";
  // (The fault's kind: the comments sent to the events are longer.)
  return out + (read.fault ? std::string(xml::describe(read.fault->kind)) : "read whole");
}

// Comments of the plain forms (as this library and openpyxl write them) are
// read from the reader's input; what it reads there is what the events
// read, for every form - those it reads and those it leaves to the events
// (a comment made to open with an XML comment goes to the events whole).
TEST(CommentsPart, PlainCommentsReadAsTheirEvents) {
  // Each entry is one shape a comment can take: attribute order, a prefixed ref beside the plain
  // one, line breaks, loose text before or after runs, ids out of range or not numeric. The last
  // two do not close their comment element properly, so they stand at the end, where they cannot
  // cut off the forms before them.
  const std::vector<std::string> comments = {
      "<comment ref=\"B3\" authorId=\"1\"><text><t>plain _x0041_ &amp; &#65;</t></text></comment>",
      "<comment ref=\"B4\" authorId=\"0\">\n <text>\n  <r><t xml:space=\"preserve\"> a </t></r>\n  <r><t>b\r\nc</t></r>\n"
      " </text>\n</comment>",
      "<comment authorId=\"0\" ref=\"C1\" x:ref=\"C2\"><text><t></t></text></comment>",
      "<comment ref=\"A1:B2\" authorId=\"1\"><text><t>skipped</t></text></comment>",
      "<comment authorId=\"1\"><text><t>no ref</t></text></comment>",
      "<comment ref=\"C5\" authorId=\"9\"><text><r><t>a</t></r><t>ignored</t></text></comment>",
      "<comment ref=\"C6\" authorId=\"x\"><text><t>a</t><r><t>b</t></r></text></comment>",
      "<comment ref=\"C7\" authorId=\"0\"><text><r><rPr><b/></rPr><t>bold</t></r></text></comment>",
      "<comment ref=\"C8\" authorId=\"0\"><text><t>&unknown; ]]</t></text></comment>",
      "<comment ref=\"C9\" authorId=\"0\"><text></text></comment>",
      "<comment ref=\"D1\" authorId=\"0\"/>",
      "<comment ref=\"D2\" authorId=\"0\"><text><t>a</t></text></commentx>",
      "<comment ref=\"D3\" authorId=\"0\"><text><t>cut",
  };
  const std::string authors = "<author>Ann</author><author> Bob </author>";
  // The list grows by one comment per round: the first round reads B3 alone, the second B3 and B4,
  // and so on. This also checks that reading goes on at the right place after each form, and the
  // first failing round points to the form just added.
  for (std::size_t n = 1; n <= comments.size(); ++n) {
    std::string all, through_events;
    for (std::size_t i = 0; i < n; ++i) {
      all += comments[i];
      std::string forced = comments[i];
      // The first '>' ends the comment's opening tag, since no attribute value here holds one. A
      // self-closing comment such as D1 has no inside to put anything in, so it stays the same on
      // both sides.
      if (const std::size_t gt = forced.find('>'); gt != std::string::npos && forced[gt - 1] != '/') {
        // The C9 comment, for example, becomes <comment ref="C9"
        // authorId="0"><!----><text></text></comment>. The XML comment is empty and adds no text,
        // so the expected result does not change.
        forced.insert(gt + 1, "<!---->");
      }
      through_events += forced;
    }
    EXPECT_EQ(described(comments_xml(authors, all)), described(comments_xml(authors, through_events))) << all;
  }
}

// The row and column count from 0, so vml_note(1, 1, ...) belongs to B2. The anchor holds four
// pairs of a cell index and a pixel offset: left column, top row, right column, bottom row. Every
// note made here has the same shape id, so a note is told apart by its Row and Column.
std::string vml_note(int row, int col, bool visible, std::string_view anchor = "1, 15, 0, 10, 3, 15, 4, 4") {
  return "<v:shape id=\"_x0000_s1025\"><x:ClientData ObjectType=\"Note\"><x:Anchor>" + std::string(anchor) +
         "</x:Anchor>" + (visible ? "<x:Visible/>" : "") + "<x:Row>" + std::to_string(row) + "</x:Row><x:Column>" +
         std::to_string(col) + "</x:Column></x:ClientData></v:shape>";
}

// The shapes use the v and x prefixes, which are declared only here; a fragment from vml_note
// needs this wrapper to be namespace-correct.
std::string vml(std::string_view shapes) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
         std::string(shapes) + "</xml>";
}

PackageBuilder two_sheets(bool with_relationships) {
  PackageBuilder b;
  b.workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" "
             "r:id=\"rId2\"/></sheets>");
  b.workbook_rels(opc::test::rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                  opc::test::rel("rId2", "worksheet", "worksheets/sheet9.xml"));
  b.worksheet("xl/worksheets/sheet1.xml", "<sheetData/>");
  // The second sheet is stored as sheet9.xml, so its position in the workbook and the number in
  // its part name differ, and a test can tell which of them a lookup used.
  b.worksheet("xl/worksheets/sheet9.xml", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>");
  if (with_relationships) {
    // Targets are relative to xl/worksheets, so "../notes.xml" is xl/notes.xml. Neither target has
    // a numbered name, which leaves the relationship as the way to find it.
    b.raw("xl/worksheets/_rels/sheet9.xml.rels",
          opc::test::rels(opc::test::rel("rId7", "comments", "../notes.xml") +
                          opc::test::rel("rId8", "vmlDrawing", "../drawings/v.vml")));
    // The two parts overlap in B2 alone: C9 has a comment but no shape, and the second shape
    // below, at row 7 and column 7 (H8), has no comment.
    b.part("xl/notes.xml", test::kCommentsType,
           comments_xml("<author>Ann</author>", "<comment ref=\"B2\" authorId=\"0\"><text><t>shown</t></text></comment>"
                                                "<comment ref=\"C9\" authorId=\"0\"><text><t>boxless</t></text></comment>"));
    b.part("xl/drawings/v.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing",
           vml(vml_note(1, 1, true) + vml_note(7, 7, false)));
  } else {
    // No relationships: parts under the names the second worksheet's would
    // have belong to no sheet all the same.
    b.part("xl/comments2.xml", test::kCommentsType,
           comments_xml("<author>Ann</author>", "<comment ref=\"B2\" authorId=\"0\"><text><t>shown</t></text></comment>"));
    b.part("xl/drawings/vmlDrawing2.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing",
           vml(vml_note(1, 1, true)));
  }
  return b;
}

TEST(CommentsLoad, NotesMeetTheirBoxes) {
  for (bool with_relationships : {true, false}) {
    SCOPED_TRACE(with_relationships);
    auto loaded = open_xlsx_bytes(two_sheets(with_relationships).zip());
    ASSERT_TRUE(loaded) << loaded.error().display();
    const core::Worksheet& b = loaded->workbook.worksheets()[1];
    EXPECT_TRUE(loaded->workbook.worksheets()[0].drawings().empty());
    if (!with_relationships) {
      EXPECT_TRUE(b.drawings().empty());
      // Without relationships there are no drawings at all, and the checks below index into them.
      continue;
    }
    const core::DrawingComment* shown = b.drawings().comment_at(1, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->author, "Ann");
    EXPECT_EQ(core::comment_plain_text(*shown), "shown");
    EXPECT_EQ(b.drawings()[0].meta.hidden, false);
    // Pixel offsets are turned into EMU at 9525 each: the anchor's end "3, 15, 4, 4" gives column
    // 3 plus 15 * 9525 = 142875, and row 4 plus 4 * 9525 = 38100.
    EXPECT_EQ(std::get<core::TwoCellAnchor>(*b.drawings()[0].anchor()).to, (core::AnchorMarker{3, 142875, 4, 38100}));
    if (with_relationships) {
      // A comment without a note gets the default box; a note without a
      // comment is dropped.
      ASSERT_EQ(b.drawings().size(), 2u);
      EXPECT_EQ(std::get<core::TwoCellAnchor>(*b.drawings()[1].anchor()), core::default_note_anchor(8, 2));
      // A note counts as shown only if its shape says so. C9 has no shape, so it is hidden.
      EXPECT_EQ(b.drawings()[1].meta.hidden, true);
    }
  }
}

// Damaged notes cost what they must and no more: bytes that are not UTF-8
// are read as U+FFFD, a comments part broken part way keeps the notes before
// the damage; each with one warning naming the part.
TEST(CommentsLoad, DamagedNotesPartsKeepWhatReads) {
  struct Case {
    const char* name;
    std::string comments;
    std::string vml;
    const char* text;      // of the note at B2
    const char* warning;   // the start of the one warning
  };
  // A lone byte E9 opens a three-byte sequence in UTF-8, but "<" follows it, so it is invalid. It
  // is replaced by U+FFFD, the bytes EF BF BD in the expected text, and the markup after it stays
  // intact.
  const std::string note = "<comment ref=\"B2\" authorId=\"0\"><text><t>caf\xe9</t></text></comment>";
  // The damaged shape in the second case has no ClientData and so makes no note; the good shape
  // after it must still be read. In the third, the tag </tex> does not match, so C3 is lost while
  // B2, already complete, is kept.
  const Case cases[] = {
      {"comments not UTF-8", comments_xml("<author>A</author>", note), vml(vml_note(1, 1, true)), "caf\xef\xbf\xbd",
       "WARN part xl/comments1.xml holds bytes that are not UTF-8; they are read as U+FFFD"},
      {"VML not UTF-8", comments_xml("<author>A</author>", "<comment ref=\"B2\" authorId=\"0\"><text><t>x</t></text>"
                                                        "</comment>"),
       vml("<v:shape alt=\"\xff\"/>" + vml_note(1, 1, true)), "x",
       "WARN part xl/drawings/vmlDrawing1.vml holds bytes that are not UTF-8; they are read as U+FFFD"},
      {"comments cut short",
       comments_xml("<author>A</author>", "<comment ref=\"B2\" authorId=\"0\"><text><t>kept</t></text></comment>"
                                          "<comment ref=\"C3\"><text><t>lost</t></tex></comment>"),
       vml(vml_note(1, 1, true)), "kept",
       "WARN comments part xl/comments1.xml of sheet 'A' cannot be read past its damage (XML error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageBuilder b;
    b.workbook("<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets>");
    b.workbook_rels(opc::test::rel("rId1", "worksheet", "worksheets/sheet1.xml"));
    b.worksheet("xl/worksheets/sheet1.xml", "<sheetData/>");
    b.raw("xl/worksheets/_rels/sheet1.xml.rels",
          opc::test::rels(opc::test::rel("rId1", "comments", "../comments1.xml") +
                          opc::test::rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml")));
    b.part("xl/comments1.xml", test::kCommentsType, c.comments);
    b.part("xl/drawings/vmlDrawing1.vml", "application/vnd.openxmlformats-officedocument.vmlDrawing", c.vml);
    // The log is set up just before the load and takes warnings and above, so the count of one
    // below is about this load.
    test::LevelLog log(LogLevel::kWarn);
    const auto loaded = open_xlsx_bytes(b.zip());
    ASSERT_TRUE(loaded) << loaded.error().display();
    const core::Worksheet& sheet = loaded->workbook.worksheets()[0];
    ASSERT_EQ(sheet.drawings().comment_count(), 1u);
    const core::DrawingComment* shown = sheet.drawings().comment_at(1, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(core::comment_plain_text(*shown), c.text);
    // A comment without a shape would be hidden, so false here shows that the box was read and
    // joined to the note.
    EXPECT_EQ(sheet.drawings()[0].meta.hidden, false);  // the box of the VML drawing
    ASSERT_EQ(log.lines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. What follows, such as the details of the XML error, is left open.
    EXPECT_EQ(log.lines()[0].rfind(c.warning, 0), 0u) << log.lines()[0];
  }
}

// Entry names in the archive have no leading slash, unlike the part names in [Content_Types].xml.
// An absent entry gives a marker text instead of a failure, so a test can also check that a part
// was not written.
std::string entry(const std::string& zip, std::string_view name) {
  auto archive = opc::ZipArchive::open(opc::ByteSource::owned(zip)).value();
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
    if (archive->entry_name(i) == name) return archive->open_entry(i, std::string(name)).value().read_all().value();
  }
  return "<missing>";
}

TEST(CommentsSave, PartsAndTheirLinks) {
  core::Workbook wb;
  wb.add_worksheet("One");
  wb.add_worksheet("Two");
  core::Worksheet& two = *wb.worksheet(1);
  // A failed ASSERT returns from the lambda only, and the test itself goes on.
  auto note = [&](std::uint32_t row, std::uint16_t col, std::string author, std::string text) {
    ASSERT_TRUE(two.drawings().set_comment(row, col, core::Comment{std::move(author), core::drawing_text_from_plain(text)}));
  };
  // The notes are added out of cell order on purpose: C3, A1, A2, A4. This separates the order of
  // adding from the order of cells in the written part.
  note(2, 2, "Zoe", "third");
  note(0, 0, "Al", " first");
  note(1, 0, "Zoe", "a & b");
  note(3, 0, "", "");
  const auto saved = write_xlsx_bytes(wb);
  ASSERT_TRUE(saved) << saved.error().display();
  const std::string comments = entry(*saved, "xl/comments2.xml");
  // Authors are listed once each, in the order they were first added: Zoe is 0, Al is 1 and the
  // empty name is 2. An empty author still gets an entry, so that its note has a valid id.
  EXPECT_NE(comments.find("<authors><author>Zoe</author><author>Al</author><author></author></authors>"),
            std::string::npos);
  // The comments are sorted by row, then column, although the author ids follow the order of
  // adding; that is why A1 has id 1. Only " first" needs xml:space, as its outer space could
  // otherwise be lost. The empty note is written without any run.
  EXPECT_NE(comments.find("<comment ref=\"A1\" authorId=\"1\"><text><r><t xml:space=\"preserve\"> first</t></r>"
                          "</text></comment><comment ref=\"A2\" authorId=\"0\"><text><r><t>a &amp; b</t></r></text>"
                          "</comment><comment ref=\"C3\" authorId=\"0\"><text><r><t>third</t></r></text></comment>"
                          "<comment ref=\"A4\" authorId=\"2\"><text></text></comment></commentList>"),
            std::string::npos);
  // A sheet without notes gets no comments part, and the numbering does not close up: the second
  // sheet's parts are number 2 even though they are the only ones.
  EXPECT_EQ(entry(*saved, "xl/comments1.xml"), "<missing>");
  EXPECT_NE(entry(*saved, "xl/drawings/vmlDrawing2.vml").find("data=\"2\""), std::string::npos);
  const std::string sheet = entry(*saved, "xl/worksheets/sheet2.xml");
  // This id must be the one that the sheet's relationships give to the VML drawing, checked next;
  // otherwise the worksheet would point to the wrong part.
  EXPECT_NE(sheet.find("<legacyDrawing r:id=\"rId1\"/>"), std::string::npos);
  const std::string rels = entry(*saved, "xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                      "vmlDrawing\" Target=\"../drawings/vmlDrawing2.vml\""),
            std::string::npos);
  EXPECT_NE(rels.find("Target=\"../comments2.xml\""), std::string::npos);
  const std::string types = entry(*saved, "[Content_Types].xml");
  // VML is declared once by file extension, while the comments part needs an entry of its own
  // under its full name.
  EXPECT_NE(types.find("Extension=\"vml\""), std::string::npos);
  EXPECT_NE(types.find("PartName=\"/xl/comments2.xml\""), std::string::npos);
  EXPECT_EQ(types.find("vmlDrawing2.vml\""), std::string::npos);  // the default covers it

  // And back: the notes come back as they were.
  auto again = open_xlsx_bytes(*saved);
  ASSERT_TRUE(again) << again.error().display();
  const core::SheetDrawings& back = again->workbook.worksheets()[1].drawings();
  ASSERT_EQ(back.size(), 4u);
  // Notes are compared index by index, so their order in the sheet has to survive the round trip
  // as well as their text, authors and boxes.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(*back[i].comment(), *two.drawings()[i].comment()) << i;
    EXPECT_EQ(*back[i].anchor(), *two.drawings()[i].anchor()) << i;
    // Nothing above made the notes visible, so they come back hidden.
    EXPECT_EQ(back[i].meta.hidden, true);
  }
}

}  // namespace
}  // namespace tabvell::xlsx
