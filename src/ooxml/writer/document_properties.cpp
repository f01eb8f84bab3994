/*
 * Turns one core::DocumentProperties into the XML text of the core, extended and custom properties
 * parts. Each builder makes its own writer, opens the root with the namespaces its children use,
 * adds the elements in a fixed order and returns the finished text, so the builders share no state
 * and can be called in any order. A value the model lacks leaves its element out.
 */
#include "ooxml/writer/document_properties.h"

#include <variant>

#include "base/number_text.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {
namespace {

// Only an absent value is skipped: a string that is present but empty still gives an empty
// element.
void text_element(xml::Writer& w, std::string_view name, const std::optional<std::string>& text) {
  if (!text) return;
  w.start_element(name);
  w.text(*text);
  w.end_element(name);
}

// With `typed` the element carries the xsi:type that dcterms dates need, which relies on the root
// having declared both the xsi and the dcterms prefix.
void time_element(xml::Writer& w, std::string_view name, const std::optional<core::PropertyTime>& time,
                  bool typed) {
  if (!time) return;
  w.start_element(name);
  if (typed) w.attribute("xsi:type", "dcterms:W3CDTF");
  w.text(core::property_time_to_iso(*time));
  w.end_element(name);
}

}  // namespace

// Tests the same eleven fields core_properties_xml() writes. A field added there belongs here too,
// or a model holding only that field would count as having none.
bool has_core_properties(const core::DocumentProperties& p) {
  return p.title || p.subject || p.creator || p.keywords || p.description || p.last_modified_by || p.category ||
         p.revision || p.created || p.modified || p.last_printed;
}

std::string core_properties_xml(const core::DocumentProperties& p) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("cp:coreProperties");
  w.attribute("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
  w.attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  w.attribute("xmlns:dcterms", "http://purl.org/dc/terms/");
  w.attribute("xmlns:dcmitype", "http://purl.org/dc/dcmitype/");
  w.attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  text_element(w, "dc:title", p.title);
  text_element(w, "dc:subject", p.subject);
  text_element(w, "dc:creator", p.creator);
  text_element(w, "cp:keywords", p.keywords);
  text_element(w, "dc:description", p.description);
  text_element(w, "cp:lastModifiedBy", p.last_modified_by);
  text_element(w, "cp:revision", p.revision);
  time_element(w, "cp:lastPrinted", p.last_printed, false);
  time_element(w, "dcterms:created", p.created, true);
  time_element(w, "dcterms:modified", p.modified, true);
  text_element(w, "cp:category", p.category);
  w.end_element("cp:coreProperties");
  return w.take();
}

std::string app_properties_xml(const core::DocumentProperties& p) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("Properties");
  w.attribute("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  w.attribute("xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
  text_element(w, "Template", p.template_name);
  text_element(w, "Manager", p.manager);
  text_element(w, "Company", p.company);
  // Minutes of editing.
  if (p.editing_time && *p.editing_time >= 0) {
    w.start_element("TotalTime");
    // The division by 600,000,000 means a unit is 100 nanoseconds. It drops the remainder, so
    // 900,000,000 gives 1 minute; a negative time writes no element.
    w.text_int(*p.editing_time / 600'000'000);
    w.end_element("TotalTime");
  }
  // Wrapped in an optional that is always set, so this element is written for every model.
  text_element(w, "Application", std::optional<std::string>(p.application.value_or("Microsoft Excel")));
  w.end_element("Properties");
  return w.take();
}

std::string custom_properties_xml(const core::DocumentProperties& p) {
  xml::Writer w = part_xml_writer();
  w.declaration();
  w.start_element("Properties");
  w.attribute("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties");
  w.attribute("xmlns:vt", "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes");
  // Property ids start at 2 because 0 and 1 are reserved in property sets; the third property
  // therefore gets 4.
  std::uint64_t pid = 2;
  for (const core::CustomProperty& c : p.custom) {
    w.start_element("property");
    w.attribute("fmtid", "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}");
    w.attribute_uint("pid", pid++);
    w.attribute("name", c.name);
    // The branches match the exact type, so a bool is not written as a number. The last branch
    // takes whatever is left: a new alternative in the variant lands there and must get a branch
    // of its own unless it is a time.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            w.start_element("vt:lpwstr");
            w.text(v);
            w.end_element("vt:lpwstr");
          } else if constexpr (std::is_same_v<T, double>) {
            w.start_element("vt:r8");
            w.text(format_double(v));
            w.end_element("vt:r8");
          } else if constexpr (std::is_same_v<T, std::int32_t>) {
            w.start_element("vt:i4");
            w.text_int(v);
            w.end_element("vt:i4");
          } else if constexpr (std::is_same_v<T, bool>) {
            w.start_element("vt:bool");
            w.text(v ? "true" : "false");
            w.end_element("vt:bool");
          } else {
            w.start_element("vt:filetime");
            w.text(core::property_time_to_iso(v));
            w.end_element("vt:filetime");
          }
        },
        c.value);
    w.end_element("property");
  }
  w.end_element("Properties");
  return w.take();
}

}  // namespace tabvell::ooxml
