// The relationship ids of one drawing part: fresh ids for charts and
// pictures, the ids of drawings kept as read carried over (renumbered only
// where two of them disagree), and the relationships part itself.
#include <map>
#include <set>

#include "base/overloaded.h"
#include "base/xml/writer.h"
#include "drawingml/drawing_writer.h"

namespace tabvell::drawingml {
namespace {

constexpr std::string_view kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kChartType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr std::string_view kChartExType = "http://schemas.microsoft.com/office/2014/relationships/chartEx";

// "rId" + an optional "+" + digits fitting 64 bits.
std::optional<std::uint64_t> rid_number(std::string_view id) {
  // The minimum of four characters guarantees at least one after the prefix, so front() below is
  // valid. "rId+" passes this test and is refused once the sign is removed.
  if (id.size() < 4 || id.substr(0, 3) != "rId") return std::nullopt;
  std::string_view d = id.substr(3);
  if (d.front() == '+') d.remove_prefix(1);
  if (d.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap. After 1844674407370955161 a final 5
    // still fits, since it gives the largest 64-bit value, while a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

// Builds the plan in two passes over the same items: collect gathers the numbers already taken,
// then add_item hands out ids. The three vectors are held by reference and must outlive the
// planner.
struct Planner {
  const std::vector<std::uint64_t>& chart_numbers;
  const std::vector<std::uint64_t>& chart_ex_numbers;
  const std::vector<PictureMedia>& pictures;
  DrawingRelationshipPlan plan;
  std::set<std::uint64_t> used;
  std::uint64_t counter = 1;
  // Relationships carried over so far, keyed by the id they were written under. Fresh picture and
  // chart ids are not entered, because the first pass already keeps them apart.
  std::map<std::string, WriteRawRelationship> emitted;
  // Cursors into the three input vectors. They advance as items are met, so the vectors must be in
  // the same depth-first order as the items.
  std::size_t chart_index = 0, chart_ex_index = 0, picture_index = 0;

  // Gives the lowest free number at or above the counter. With 1, 2 and 4 taken, the first call
  // returns rId3 and the next rId5.
  std::string new_id() {
    while (used.count(counter)) ++counter;
    used.insert(counter);
    return "rId" + std::to_string(counter);
  }

  void reserve(const WriteRaw& raw) {
    std::set<std::string_view> seen;
    for (const WriteRawRelationship& r : raw.relationships) {
      if (!seen.insert(r.id).second) continue;
      if (auto n = rid_number(r.id)) used.insert(*n);
    }
    // The markup may name ids that are not in its relationship list, so the text is scanned as
    // well.
    for (std::uint64_t n : collect_raw_rid_numbers(raw.xml)) used.insert(n);
  }
  // The ids that kept markup already names, so that fresh ids avoid them.
  void collect(const DrawingWriteItem& item) {
    std::visit(Overloaded{
                   [&](const core::Box<WriteGroup>& g) {
                     for (const DrawingWriteItem& c : g->children) collect(c);
                   },
                   [&](const WriteRaw& raw) { reserve(raw); },
                   [&](const WriteShape& shape) { reserve_shape(shape); },
                   // These name no id of their own: theirs are given fresh.
                   [](const WritePicture&) {},
                   [](const WriteChart&) {},
                   [](const WriteChartEx&) {},
                   [](const WriteFormControl&) {},
               },
               item.payload);
  }
  void reserve_shape(const WriteShape& shape);

  void add_image() {
    const std::string id = new_id();
    // Throws std::out_of_range if there are fewer media entries than pictures.
    const PictureMedia& media = pictures.at(picture_index++);
    plan.relationships.push_back(DrawingRelationship{
        id, std::string(kImageType), "../media/image" + std::to_string(media.number) + "." + media.extension, false,
        false});
    plan.image_ids.push_back(id);
    std::optional<std::string> svg;
    if (media.svg_number) {
      svg = new_id();
      plan.relationships.push_back(DrawingRelationship{
          *svg, std::string(kImageType), "../media/image" + std::to_string(*media.svg_number) + ".svg", false, false});
    }
    // Pushed even when empty, so that this list and image_ids stay parallel, with one entry for
    // each picture.
    plan.svg_image_ids.push_back(std::move(svg));
  }

  // Carries over one item's relationships and returns the old and new id of those that had to
  // change. If rId2 already points to one image and this item uses rId2 for another, the second
  // gets a fresh id and the pair is returned for this item's markup alone.
  std::vector<std::pair<std::string, std::string>> add_raw(const std::vector<WriteRawRelationship>& rels) {
    std::vector<std::pair<std::string, std::string>> remaps;
    for (const WriteRawRelationship& r : rels) {
      auto it = emitted.find(r.id);
      if (it == emitted.end()) {
        plan.relationships.push_back(DrawingRelationship{r.id, r.rel_type, r.target, r.external, true});
        emitted.emplace(r.id, r);
      } else if (it->second.rel_type == r.rel_type && it->second.target == r.target &&
                 it->second.external == r.external) {
        // Same id and same target in every respect: the existing entry is shared and no rewrite is
        // needed.
        continue;
      } else {
        const std::string n = new_id();
        plan.relationships.push_back(DrawingRelationship{n, r.rel_type, r.target, r.external, true});
        emitted.emplace(n, r);
        remaps.emplace_back(r.id, n);
      }
    }
    return remaps;
  }

  // Adds relationships in item order, going into groups depth-first. Whoever uses the plan's lists
  // has to walk the items in the same order to match ids to items.
  void add_item(const DrawingWriteItem& item, bool top) {
    std::visit(Overloaded{
                   [&](const WritePicture&) { add_image(); },
                   [&](const WriteChart&) {
                     // Charts inside groups too: the group writer gives them frames.
                     const std::string id = new_id();
                     plan.relationships.push_back(DrawingRelationship{
                         id, std::string(kChartType),
                         "../charts/chart" + std::to_string(chart_numbers.at(chart_index++)) + ".xml", false, false});
                     plan.chart_ids.push_back(id);
                   },
                   [&](const WriteChartEx&) {
                     // Inside a group nothing is added and the cursor does not move, so
                     // chart_ex_numbers must count the top-level ones alone.
                     if (!top) return;
                     const std::string id = new_id();
                     plan.relationships.push_back(DrawingRelationship{
                         id, std::string(kChartExType),
                         "../charts/chartEx" + std::to_string(chart_ex_numbers.at(chart_ex_index++)) + ".xml", false,
                         false});
                     plan.chart_ex_ids.push_back(id);
                   },
                   [&](const core::Box<WriteGroup>& g) {
                     for (const DrawingWriteItem& c : g->children) add_item(c, false);
                   },
                   [&](const WriteRaw& raw) { plan.raw_id_remaps.push_back(add_raw(raw.relationships)); },
                   [&](const WriteShape& shape) { plan.shape_id_remaps.push_back(add_raw(shape.relationships)); },
                   // A control's face adds no relationship to the drawing part.
                   [](const WriteFormControl&) {},
               },
               item.payload);
  }
};

// Borrows the raw-item routine with empty markup for the relationship list, then scans the two
// preserved fragments, which may name ids of their own.
void Planner::reserve_shape(const WriteShape& shape) {
  WriteRaw as_raw;
  as_raw.relationships = shape.relationships;
  reserve(as_raw);
  if (shape.preserved_properties_xml) {
    for (std::uint64_t n : collect_raw_rid_numbers(*shape.preserved_properties_xml)) used.insert(n);
  }
  if (shape.preserved_text_body_xml) {
    for (std::uint64_t n : collect_raw_rid_numbers(*shape.preserved_text_body_xml)) used.insert(n);
  }
}

}  // namespace

// A plain text scan for quoted values made of rId and digits, with no XML parsing. The result may
// hold duplicates, which the callers absorb in a set.
std::vector<std::uint64_t> collect_raw_rid_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char q = text[i];
    if ((q == '"' || q == '\'') && i + 4 < text.size() && text.substr(i + 1, 3) == "rId") {
      std::size_t j = i + 4;
      std::uint64_t v = 0;
      bool overflow = false;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        const std::uint64_t d = static_cast<std::uint64_t>(text[j] - '0');
        // Digits are still consumed after an overflow so that the closing quote can be found. The
        // wrapped value is then discarded, since a fresh id could not be compared with it.
        if (v > (UINT64_MAX - d) / 10) overflow = true;
        v = v * 10 + d;
        ++j;
      }
      // At least one digit and the same kind of quote must follow: "rId7" yields 7, while "rId7a"
      // and "rId" yield nothing.
      if (j > i + 4 && j < text.size() && text[j] == q) {
        if (!overflow) out.push_back(v);
        i = j + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

DrawingRelationshipPlan build_drawing_relationships(const std::vector<DrawingWriteItem>& items,
                                                    const std::vector<std::uint64_t>& chart_numbers,
                                                    const std::vector<std::uint64_t>& chart_ex_numbers,
                                                    const std::vector<PictureMedia>& pictures) {
  // The values follow the declaration order of Planner's fields, so a field added or moved there
  // must be matched here.
  Planner p{chart_numbers, chart_ex_numbers, pictures, {}, {}, 1, {}, 0, 0, 0};
  // The reserving pass has to finish before any id is given out. If a picture comes first and a
  // later kept drawing names rId1, the picture gets rId2; in a single pass both would claim rId1.
  for (const DrawingWriteItem& item : items) p.collect(item);
  for (const DrawingWriteItem& item : items) p.add_item(item, true);
  return std::move(p.plan);
}

// Writes the entries in the order given, with ids and targets as planned. An empty list still
// gives a valid root element.
std::string write_drawing_rels(const std::vector<DrawingRelationship>& relationships) {
  xml::Writer w(xml::WriterOptions{xml::kFiveEntities, xml::kFiveEntities});
  w.declaration();
  w.start_element("Relationships");
  w.attribute("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  for (const DrawingRelationship& r : relationships) {
    w.empty_element("Relationship");
    w.attribute("Id", r.id);
    w.attribute("Type", r.rel_type);
    w.attribute("Target", r.target);
    // The attribute is left out for internal targets, because the packaging standard takes
    // Internal as the default.
    if (r.external) w.attribute("TargetMode", "External");
  }
  w.end_element("Relationships");
  return w.take();
}

}  // namespace tabvell::drawingml
