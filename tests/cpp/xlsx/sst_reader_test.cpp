/*
 * Checks the table that read_shared_strings_xml builds from shared strings markup: plain texts,
 * rich runs and their fonts, storage shared by equal texts, warnings for text that cannot be
 * unescaped, and errors that end the reading. Most tests hand item markup to read(), which wraps
 * it in a root element, and then look at the entries through plain() or at their runs. The two
 * tests that compare whole readings first turn entries into strings that also show whether a run
 * has a font. Tests that look at warnings install a MemoryLogSink for the length of one reading
 * and take its records after it is cleared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "style_text.h"
#include "xlsx/reader/shared_strings_part.h"

namespace tabvell::xlsx {
namespace {

// The root always declares count="99" while the tests expect sizes from 0 to 5000, so a reader
// that took its size from that attribute would fail here.
SharedStringTable read(const std::string& items) {
  auto r = read_shared_strings_xml("<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/"
                                   "spreadsheetml/2006/main\" count=\"99\">" + items + "</sst>");
  EXPECT_TRUE(r) << (r ? "" : r.error().display());
  // A failed reading has been recorded by the check above; the empty table lets the caller's size
  // check stop the test instead of reaching into a failed result.
  return r ? std::move(*r) : SharedStringTable{};
}

// Returns a value, so it cannot use the ASSERT macros, which need a void function. The bound is
// therefore tested twice: once to record the failure, once to keep the index from running past the
// entries.
std::string plain(const SharedStringTable& t, std::size_t i) {
  EXPECT_LT(i, t.size());
  if (i >= t.size()) return "<missing>";
  EXPECT_FALSE(t.entries[i].is_rich()) << i;
  return std::string(t.entries[i].text().view());
}

TEST(SharedStringsTest, PlainTexts) {
  struct Case {
    const char* item;
    const char* text;
  } cases[] = {
      {"<si><t>a</t></si>", "a"},
      {"<si><t xml:space=\"preserve\">  two  </t></si>", "  two  "},
      {"<si><t>\n</t></si>", "\n"},
      {"<si/>", ""},
      {"<si><t/></si>", ""},
      {"<si><t>R&amp;D &lt;&#x41;&#66;&gt;</t></si>", "R&D <AB>"},
      // Pieces are joined, an escape split across two `t` decoded after.
      {"<si><t>ab_x00</t><t>41_cd</t></si>", "abAcd"},
      // Text split by a comment or around a CDATA section is kept whole.
      {"<si><t>one<!-- c --> two</t></si>", "one two"},
      {"<si><t>x<![CDATA[<y>]]>z</t></si>", "x<y>z"},
      {"<si><t>_x000D_|_x0041_|_X0041_|my_xylophone|_x004</t></si>", "\r|A|_X0041_|my_xylophone|_x004"},
      // A `t` nested in another element of the item counts.
      {"<si><foo><t>deep</t></foo></si>", "deep"},
      // Phonetic runs and their properties are no part of the text.
      {"<si><t>\xE6\xBC\xA2\xE5\xAD\x97</t><rPh sb=\"0\" eb=\"2\"><t>\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98</t></rPh>"
       "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
       "\xE6\xBC\xA2\xE5\xAD\x97"},
  };
  for (const Case& c : cases) {
    const SharedStringTable t = read(c.item);
    // Even `<si/>` must give one entry. Strings are found by their position, so a dropped empty
    // item would shift the index of each string after it.
    ASSERT_EQ(t.size(), 1u) << c.item;
    EXPECT_EQ(plain(t, 0), c.text) << c.item;
  }
}

TEST(SharedStringsTest, RichRunsWithFonts) {
  // The first run has its `t` before its `rPr`, the second the usual order, and both must get
  // their fonts. The item yields five runs: "Bold", " xA ", "plain", the empty `<r/>` and the
  // loose "after".
  const SharedStringTable t = read(
      "<si><r><t>Bold</t><rPr><b/><sz val=\"12\"/><color rgb=\"FFFF0000\"/><rFont val=\"Arial\"/>"
      "<family val=\"2\"/><scheme val=\"minor\"/></rPr></r>"
      "<r><rPr><i val=\"0\"/><u/><vertAlign val=\"superscript\"/><strike val=\"false\"/></rPr>"
      "<t xml:space=\"preserve\"> x_x0041_ </t></r>"
      "<r><rPr/><t>plain</t></r><r/><t>after</t></si>");
  ASSERT_EQ(t.size(), 1u);
  ASSERT_TRUE(t.entries[0].is_rich());
  const auto& runs = t.entries[0].runs();
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].text, "Bold");
  ASSERT_TRUE(runs[0].font);
  core::RunFont f0;
  f0.bold = true;
  f0.size = 12.0;
  f0.color = core::Color::rgb(255, 0, 0);  // a run colour drops the alpha
  f0.name = "Arial";
  f0.family = 2;
  f0.scheme = "minor";
  EXPECT_TRUE(*runs[0].font == f0);
  EXPECT_EQ(runs[1].text, " xA ");
  ASSERT_TRUE(runs[1].font);
  // "0" and "false" both switch a flag off, and `<u/>` without a value means a single underline.
  EXPECT_EQ(runs[1].font->italic, false);
  EXPECT_EQ(runs[1].font->underline, core::UnderlineStyle::Single);
  EXPECT_EQ(runs[1].font->vertical_align, core::FontVerticalAlign::Superscript);
  EXPECT_EQ(runs[1].font->strikethrough, false);
  EXPECT_EQ(runs[2].text, "plain");
  EXPECT_FALSE(runs[2].font);  // an rPr that set nothing
  // An `r` without content still takes a place among the runs, which puts the loose text after it
  // at index 4.
  EXPECT_EQ(runs[3].text, "");
  EXPECT_FALSE(runs[3].font);
  // The item's own text beside its runs is kept as a run without a font.
  EXPECT_EQ(runs[4].text, "after");
  EXPECT_FALSE(runs[4].font);
  // Here the loose text comes first, so it becomes run 0, with its escape decoded: "t_x0041_"
  // gives "tA", and the three runs join to "tAr1r2".
  const SharedStringTable before = read("<si><t>t_x0041_</t><r><rPr><b/></rPr><t>r1</t></r><r><t>r2</t></r></si>");
  ASSERT_EQ(before.entries.at(0).runs().size(), 3u);
  EXPECT_EQ(core::rich_text_plain(before.entries[0].runs()), "tAr1r2");
  EXPECT_FALSE(before.entries[0].runs()[0].font);
}

TEST(SharedStringsTest, RunFontValues) {
  // An expected value equal to a default RunFont stands for a run that has no font at all, as the
  // loop below tells the two apart.
  struct Case {
    const char* rpr;
    core::RunFont expected;
  };
  // Builds an expected font from the defaults and the fields the callback sets, so a row also
  // fails when the reader sets a field it does not name.
  auto font = [](auto&& set) {
    core::RunFont f;
    set(f);
    return f;
  };
  // Prefixes are ignored but case counts: `x:b` is bold, `B` is nothing. "FALSE" is not a false
  // value, so bold stays on. An unknown underline falls back to single, while an unknown vertAlign
  // clears the one before it. Sizes accept "1e1" as 10 but not a leading space or "nan"; a family
  // of "+2" is 2, a charset of 256 is dropped. Colours without a usable value leave the theme
  // colour in place. A bad entity drops the font name, yet `b` with a bad value still means bold.
  const Case cases[] = {
      {"<x:b/>", font([](core::RunFont& f) { f.bold = true; })},
      {"<B/>", core::RunFont{}},
      {"<b val=\"FALSE\"/>", font([](core::RunFont& f) { f.bold = true; })},
      {"<u val=\"none\"/>", font([](core::RunFont& f) { f.underline = core::UnderlineStyle::None; })},
      {"<u val=\"wavy\"/>", font([](core::RunFont& f) { f.underline = core::UnderlineStyle::Single; })},
      {"<vertAlign val=\"superscript\"/><vertAlign val=\"x\"/>", core::RunFont{}},
      {"<sz val=\"1e1\"/>", font([](core::RunFont& f) { f.size = 10.0; })},
      {"<sz val=\" 11\"/>", core::RunFont{}},
      {"<sz val=\"nan\"/>", core::RunFont{}},
      {"<family val=\"+2\"/><charset val=\"256\"/>", font([](core::RunFont& f) { f.family = 2; })},
      {"<color theme=\"3\" tint=\"0.5\"/><color auto=\"1\"/><color/>",
       font([](core::RunFont& f) { f.color = core::Color::theme(3, 0.5); })},
      {"<rFont val=\"A&amp;B\"/>", font([](core::RunFont& f) { f.name = "A&B"; })},
      {"<rFont val=\"&nope;\"/><b val=\"&nope;\"/>", font([](core::RunFont& f) { f.bold = true; })},
  };
  for (const Case& c : cases) {
    const SharedStringTable t = read(std::string("<si><r><rPr>") + c.rpr + "</rPr><t>x</t></r></si>");
    ASSERT_EQ(t.size(), 1u) << c.rpr;
    const auto& run = t.entries[0].runs().at(0);
    if (c.expected == core::RunFont{}) {
      EXPECT_FALSE(run.font) << c.rpr;
    } else {
      ASSERT_TRUE(run.font) << c.rpr;
      EXPECT_TRUE(*run.font == c.expected) << c.rpr;
    }
  }
}

TEST(SharedStringsTest, IndexesAndSharedStorage) {
  // The rich item and the empty one keep their places, so the second "a" sits at index 3. It must
  // share storage with the first across the items between them.
  const SharedStringTable t = read("<si><t>a</t></si><si><r><t>b</t></r></si><si/><si><t>a</t></si><si><t>c</t></si>");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(plain(t, 0), "a");
  EXPECT_TRUE(t.entries[1].is_rich());
  EXPECT_EQ(plain(t, 2), "");
  EXPECT_EQ(plain(t, 3), "a");
  EXPECT_EQ(plain(t, 4), "c");
  EXPECT_TRUE(t.entries[0].text().same_storage(t.entries[3].text()));
  EXPECT_FALSE(t.entries[0].text().same_storage(t.entries[4].text()));
  // Index 5 is one past the last of five items; get() answers with null there.
  EXPECT_EQ(t.get(5), nullptr);
}

TEST(SharedStringsTest, ManyItemsShareEqualTexts) {
  std::string items;
  std::vector<std::string> texts;
  for (int i = 0; i < 700; ++i) texts.push_back(std::string("v") += std::to_string(i));
  // The 700 texts repeat in order over 5000 items: item 701 holds "v1" again and must share the
  // storage of item 1.
  for (int i = 0; i < 5000; ++i) items += "<si><t>" + texts[i % 700] + "</t></si>";
  const SharedStringTable t = read(items);
  ASSERT_EQ(t.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(plain(t, i), texts[i % 700]);
    // The first 700 items are the first use of their texts, so there is no earlier entry to
    // compare them with.
    if (i >= 700) {
      ASSERT_TRUE(t.entries[i].text().same_storage(t.entries[i % 700].text())) << i;
    }
  }
}

TEST(SharedStringsTest, UnescapableTextIsDroppedWithAWarning) {
  auto sink = std::make_shared<MemoryLogSink>();
  set_log_sink(sink);
  // In a plain item only the `t` with the unknown entity is lost, so "a" and "b" still join to
  // "ab". In a run the whole text goes, the "x" before the entity included, but the run itself
  // stays.
  const SharedStringTable t = read("<si><t>ok</t></si><si><t>a</t><t>&bogus;</t><t>b</t></si>"
                                   "<si><r><t>x&zz;</t></r></si><si><t>next</t></si>");
  // Cleared before the assertions, since a failing ASSERT leaves the test at once and would leave
  // the sink installed for the tests after it. The local pointer keeps the records alive.
  clear_log_sink();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(plain(t, 1), "ab");
  EXPECT_EQ(t.entries[2].runs().at(0).text, "");
  EXPECT_EQ(plain(t, 3), "next");
  const auto records = sink->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LogLevel::kWarn);
  EXPECT_EQ(records[0].target, "tabvell_xlsx::reader::shared_strings");
  // The number in the message is the item's index from zero: string 1 is the second item.
  EXPECT_EQ(records[0].message, "Shared string 1: XML unescape failed: undefined entity &bogus;");
  EXPECT_EQ(records[1].message, "Shared string 2: run text unescape failed: undefined entity &zz;");
}

// Items of the common form are read by a fast path that skips the XML
// events; an empty comment before an item sends it through the events
// instead. Both must give the same table - texts, runs, which items share
// storage - and the same warnings, whatever the forms around them.
TEST(SharedStringsTest, ItemsReadAlikeWithAndWithoutTheirEvents) {
  // The text "a" stands at 0, 2 and 22, and the "R&D" text at 3 and 23, with other forms between
  // them, so storage sharing is tested across a mix of items.
  const std::vector<std::string> items = {
      "<si><t>a</t></si>",
      "<si><t xml:space=\"preserve\"> a </t></si>",
      "<si><t>a</t></si>",
      "<si>\n  <t>R&amp;D &lt;&#x41;&#66;&gt;</t>\n</si>",
      "<si><t>line\r\nend</t></si>",
      "<si><t>x]y</t></si>",
      "<si><t>_x0041__x000D_</t></si>",
      "<si><t/></si>",
      "<si><t></t></si>",
      "<si/>",
      "<si count='1' x:y=\"2\"><t a=\"1\" b='2'>attrs</t></si>",
      "<si><t a=\"1\" a=\"2\">dup</t></si>",
      "<si><t a=\"&amp;\">entity in attribute</t></si>",
      "<si xmlns:q=\"urn:q\"><t>scoped</t></si>",
      "<si><t>&bogus;</t></si>",
      "<si><t>a<!-- c -->b</t></si>",
      "<si><t>x<![CDATA[<y>]]>z</t></si>",
      "<si><r><t>run</t></r><r><rPr><b/></rPr><t>bold</t></r></si>",
      "<si><t>before</t><r><t>run</t></r></si>",
      "<si><t>kanji</t><rPh sb=\"0\" eb=\"1\"><t>kana</t></rPh></si>",
      "<si><t>one</t><t>two</t></si>",
      "<x:si xmlns:x=\"urn:x\"><x:t>prefixed</x:t></x:si>",
      "<si><t>a</t></si>",
      "<si><t>R&amp;D &lt;&#x41;&#66;&gt;</t></si>",
      "<si ><t >spaces</t ></si >",
      "<si><t>\xE6\xBC\xA2</t></si>",
  };
  // Writes one line per entry. A plain entry that shares storage names the earliest plain entry it
  // shares with: item 2 gives "plain [a] =0". Empty texts get no such mark, so their storage is
  // not compared.
  auto describe = [](const SharedStringTable& t) {
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const SharedStringEntry& e = t.entries[i];
      if (e.is_rich()) {
        out += "rich";
        for (const auto& run : e.runs()) out += " [" + run.text + (run.font ? "|f" : "") + "]";
      } else {
        out += "plain [" + std::string(e.text().view()) + "]";
        for (std::size_t j = 0; j < i; ++j) {
          if (!t.entries[j].is_rich() && !e.text().empty() && e.text().same_storage(t.entries[j].text())) {
            out += " =" + std::to_string(j);
            break;
          }
        }
      }
      out += "\n";
    }
    return out;
  };
  auto read_logged = [&](const std::string& body, std::vector<std::string>& warnings) {
    auto sink = std::make_shared<MemoryLogSink>();
    set_log_sink(sink);
    const SharedStringTable t = read(body);
    clear_log_sink();
    for (const auto& r : sink->records()) warnings.push_back(r.message);
    return describe(t);
  };
  std::string fast, slow;
  for (const std::string& item : items) {
    fast += item;
    slow += "<!---->" + item;
  }
  std::vector<std::string> fast_warnings, slow_warnings;
  // The two calls may run in either order. Each installs and clears its own sink and fills its own
  // list, so their warnings cannot mix.
  EXPECT_EQ(read_logged(fast, fast_warnings), read_logged(slow, slow_warnings));
  EXPECT_EQ(fast_warnings, slow_warnings);
  // Two empty lists would also compare equal; the item with `&bogus;` must have produced a
  // warning.
  EXPECT_FALSE(fast_warnings.empty());
}

// The part is read as it streams, through a window of some 64 KiB: items
// that lie across the window's edges, and texts longer than the window,
// read as they read alone.
TEST(SharedStringsTest, ItemsAcrossTheReadersWindowReadAsAlone) {
  const std::vector<std::string> items = {
      "<si><t>plain</t></si>",
      "<si><t xml:space=\"preserve\"> spaced </t></si>",
      "<si>\n  <t>R&amp;D &lt;&#x41;&gt;</t>\n</si>",
      "<si><t>_x0041__x000D_ \xE6\xBC\xA2</t></si>",
      "<si><r><t>run</t></r><r><rPr><b/><sz val=\"9\"/></rPr><t>bold</t></r></si>",
      "<si><t>kanji</t><rPh sb=\"0\" eb=\"1\"><t>kana</t></rPh></si>",
      "<si><!-- c --><t>a</t><t>b</t></si>",
      "<si><t>" + std::string(150'000, 'L') + "</t></si>",
      "<si/>",
  };
  auto shown = [](const SharedStringEntry& e) {
    if (!e.is_rich()) return "plain [" + std::string(e.text().view()) + "]";
    std::string out = "rich";
    for (const auto& run : e.runs()) out += " [" + run.text + (run.font ? "|f" : "") + "]";
    return out;
  };
  std::string once, many;
  for (const std::string& item : items) once += item;
  // Rounds of unequal lengths, so that the window's edges fall everywhere.
  std::size_t count = 0;
  for (std::size_t round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Item 7 is the text of 150,000 letters, longer than the window. It is taken in rounds 0, 8,
      // 16, 24 and 32 only, which makes 40 * 8 + 5 = 325 items in all.
      if (i == 7 && round % 8 != 0) continue;
      // Between 0 and 6 spaces follow each item, depending on the round. They lie outside the
      // items and must not show in the table.
      many += items[i] + std::string(round % 7, ' ');
      ++count;
    }
  }
  const SharedStringTable alone = read(once);
  const SharedStringTable table = read(many);
  ASSERT_EQ(table.size(), count);
  std::size_t k = 0;
  for (std::size_t round = 0; round < 40; ++round) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Must skip exactly as the loop that built the input did, or k would point at the wrong
      // entry from there on.
      if (i == 7 && round % 8 != 0) continue;
      ASSERT_EQ(shown(table.entries[k]), shown(alone.entries[i])) << round << " " << i;
      ++k;
    }
  }
}

TEST(SharedStringsTest, EdgesOfTheDocument) {
  EXPECT_EQ(read("").size(), 0u);
  // A bare "]]>" in text fails the whole reading, although the first item was complete. The offset
  // counts bytes from zero: 29 come before the "a" of the second item, so the "]]>" starts at 30.
  auto cdata_end = read_shared_strings_xml("<sst><si><t>a</t></si><si><t>a]]>b</t></si></sst>");
  ASSERT_FALSE(cdata_end);
  EXPECT_EQ(cdata_end.error().display(), "XML error: ']]>' in character data at offset 30");
  auto unclosed = read_shared_strings_xml("<sst><si><t>a</t></si><si><t>b</t></sst>");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().kind(), XlsxError::Kind::Xml);
  // Offset 34 is the start of `</sst>`, which arrives while the second `si` is still open.
  EXPECT_EQ(unclosed.error().display(), "XML error: mismatched end tag at offset 34");
  // Items at any depth count; the root's name is not checked.
  auto other_root = read_shared_strings_xml("<x><y><si><t>q</t></si></y></x>");
  ASSERT_TRUE(other_root);
  EXPECT_EQ(other_root->size(), 1u);
}

}  // namespace
}  // namespace tabvell::xlsx
