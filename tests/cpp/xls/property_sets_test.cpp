// The summary-information streams: what LibreOffice wrote, and what we
// write read back.
#include <gtest/gtest.h>

#include "biff_fixture.h"
#include "cfb/compound_file.h"
#include "xls/property_sets.h"

namespace tabvell::xls {
namespace {

TEST(XlsPropertySets, WhatLibreOfficeWrote) {
  auto cf = cfb::read_compound_file_at((testing::fixture_dir() / "lo_fidelity.xls").string());
  ASSERT_TRUE(cf);
  auto summary = cfb::cfb_read_stream(*cf, kSummaryInformationStream);
  auto document = cfb::cfb_read_stream(*cf, kDocumentSummaryInformationStream);
  // Both results are dereferenced on the next line, so a missing stream has to stop the test here.
  ASSERT_TRUE(summary && document);
  const core::DocumentProperties p = read_document_properties(*summary, *document);
  EXPECT_EQ(p.title, std::optional<std::string>("Fidelity \u00e9 title"));
  EXPECT_EQ(p.creator, std::optional<std::string>("Ann Author"));
  EXPECT_EQ(p.last_modified_by, std::optional<std::string>("Lee Last"));
  EXPECT_EQ(p.description, std::optional<std::string>("Comments that span\ntwo lines"));
  ASSERT_TRUE(p.created);
  EXPECT_EQ(core::property_time_to_iso(*p.created), "2021-03-04T05:06:07Z");
  // A moment of zero is none.
  EXPECT_FALSE(p.last_printed);
  ASSERT_EQ(p.custom.size(), 1u);
  EXPECT_EQ(p.custom[0].name, "Project");
  // The cast builds the same alternative-holding type as the field, so the value must be held as
  // text, not merely look like it.
  EXPECT_EQ(p.custom[0].value, (decltype(p.custom[0].value))std::string("Tabvell"));
}

// The whole structure is compared after the round trip, so a field lost by either the writer or
// the reader fails the test.
TEST(XlsPropertySets, WrittenPropertiesReadBack) {
  core::DocumentProperties p;
  p.title = "T\u00eftle \u4e2d";
  p.subject = "S";
  p.creator = "A";
  p.keywords = "k1 k2";
  p.description = "line\nline";
  p.last_modified_by = "L";
  p.category = "C";
  p.company = "Co";
  p.manager = "M";
  p.application = "App";
  p.created = core::PropertyTime{132593079670000000};
  // Times count 100 ns ticks from 1601. This one is 2,500,000 ticks, or 0.25 s, after the creation
  // time, so rounding to whole seconds would show.
  p.modified = core::PropertyTime{132593079672500000};
  p.editing_time = 6000000000;
  // One entry for each kind of value; the explicit int32 keeps -7 distinct from a double such as
  // 2.5.
  p.custom = {{"text", std::string("v\u00e9")}, {"number", 2.5}, {"integer", std::int32_t{-7}}, {"yes", true},
              {"when", core::PropertyTime{132593079670000000}}};
  const auto [summary, document] = write_document_properties(p);
  EXPECT_EQ(read_document_properties(summary, document), p);
  // Nothing to say: no streams.
  const auto [none, none_either] = write_document_properties({});
  EXPECT_TRUE(none.empty() && none_either.empty());
  // Damaged streams read as what can be read, never more than they hold.
  for (std::size_t cut = 0; cut < summary.size(); cut += 7) {
    // The remainder keeps the second prefix within its own stream: for a 100-byte document, cut
    // 105 takes 5 bytes. It needs a non-empty document.
    const core::DocumentProperties partial =
        read_document_properties(ByteView(summary).first(cut), ByteView(document).first(cut % document.size()));
    EXPECT_FALSE(partial.custom.size() > p.custom.size());
  }
}

}  // namespace
}  // namespace tabvell::xls
