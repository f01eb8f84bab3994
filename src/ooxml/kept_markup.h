// Markup kept as read from a workbook or worksheet part and written back
// into the part the writer builds: cut out of its document so that it stands
// on its own (the namespace declarations in scope go onto its root), and
// given the new ids of the relationships it names when written.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/reader.h"
#include "base/xml/writer.h"
#include "ooxml/kept_from_file.h"

namespace tabvell::ooxml {

// The relationships namespaces of markup (transitional and strict).
bool is_relationships_namespace(std::string_view uri);

// Copies the markup of one element as it is read, event by event, from its
// start tag to its end tag. The element's start tag gets the declarations
// in scope of the namespace prefixes its markup uses and does not declare
// itself (the SpreadsheetML namespace as the default is the parts' own).
class MarkupCapture {
 public:
  // Starts with the current event of `reader` (a start or empty-element
  // tag); true when the element is complete already (empty).
  bool start(const xml::Reader& reader);
  // Adds the current event; true when it closed the element.
  bool add(const xml::Reader& reader);
  bool active() const { return depth_ > 0; }
  std::string take();

 private:
  void note_prefixes(const xml::Reader& reader);

  std::string xml_;
  std::size_t depth_ = 0;
  std::size_t declarations_at_ = 0;  // after the root's name
  // The declarations in scope where the element starts (prefix, URI), and
  // the prefixes its markup uses without declaring them.
  std::vector<std::pair<std::string, std::string>> scope_;
  std::vector<std::string> used_;
};

// The depth of the element of the reader's current start or empty-element
// tag: 1 for the root, 2 for its children (an empty element opens no level
// of the reader's own).
inline std::size_t element_depth(const xml::Reader& reader) {
  return reader.depth() + (reader.event().kind == xml::EventKind::kEmptyElement ? 1 : 0);
}

// The bytes of the reader's current event as the document has them.
std::string_view event_bytes(const xml::Reader& reader);

// Whether the attribute names a relationship: it is in a relationships
// namespace, or (`vml`) it is the o:relid of VML image data.
bool names_relationship(const xml::Reader& reader, const xml::Attribute& a, bool vml = false);

// The markup with every attribute in a relationships namespace that `rename`
// maps to a new id given that id. Markup that does not parse comes back
// unchanged.
std::string renumber_relationship_ids(std::string_view xml,
                                      const std::function<std::optional<std::string>(std::string_view)>& rename);

// The same for VML markup, whose image data names its relationship in an
// attribute of the Office namespace (o:relid).
std::string renumber_vml_relationship_ids(std::string_view xml,
                                          const std::function<std::optional<std::string>(std::string_view)>& rename);

// The markup with the shape ids it names given their new numbers: the ids
// of VML shapes ("_x0000_s1025"), the spid of a drawing object that stands
// for one, and the shapeId of an OLE object or a control.
std::string renumber_shape_ids(std::string_view xml, const std::map<std::uint32_t, std::uint64_t>& ids);

// The markup with each namespace declaration whose URI `rename` maps to a
// new one given that URI. Markup that does not parse comes back unchanged.
std::string renamed_namespaces(std::string_view xml,
                               const std::function<std::optional<std::string>(std::string_view)>& rename);

// The markup with each strict namespace it declares renamed to its
// transitional one (markup a save copies as read is written in the
// transitional namespaces whatever the package read was); the markup
// itself when it declares none.
std::string transitional_markup(std::string_view xml);

// The markup with the value of the first attribute `attribute` (local name)
// of the first element `element` (local name) replaced by `value`
// (escaped here); unchanged when there is none or it does not parse.
std::string replace_attribute(std::string_view xml, std::string_view element, std::string_view attribute,
                              std::string_view value);

// The unprefixed attributes of the reader's current tag, values still
// escaped, but those named in `skip`.
std::vector<KeptAttribute> kept_attributes(const xml::Reader& reader, std::initializer_list<std::string_view> skip);
// Writes kept attributes into the start tag `w` has open, but those named in
// `skip` (the ones the model holds, which the writer writes itself).
void write_kept_attributes(xml::Writer& w, const std::vector<KeptAttribute>& attributes,
                           std::initializer_list<std::string_view> skip = {});
// Whether the attributes as read include one of this name.
bool stated(const std::vector<KeptAttribute>* attributes, std::string_view qname);

}  // namespace tabvell::ooxml
