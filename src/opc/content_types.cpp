/*
 * Reads a package's [Content_Types].xml stream into two maps, defaults by extension and overrides
 * by part name, and looks up a part's content type in them. With strict diagnostics the text is
 * read twice: a first pass refuses a wrong structure, a second collects the entries. A bad entry
 * goes to the problem reporter, which either ends the parse with an error or lets it go on without
 * that entry. The lookup asks the overrides first, so a part's own entry wins over the one for its
 * extension.
 */
#include "opc/content_types.h"

#include <span>

#include "base/unicode.h"
#include "base/utf.h"
#include "opc/xml_scan.h"

namespace tabvell::opc {

namespace {

// The separators '/', ';' and '=' and the space are left out, which lets is_valid_media_type split
// on them. Bytes of non-ASCII characters match no case and are refused.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-':
    case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default: return false;
  }
}

bool is_media_type_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

// Goes by code points rather than bytes, so a white space character of several UTF-8 bytes is
// tested whole.
bool has_white_space(std::string_view text) {
  for (const char32_t c : CodePoints(text)) {
    if (is_white_space(c)) return true;
  }
  return false;
}

bool starts_or_ends_with_white_space(std::string_view text) {
  return !text.empty() && trim_white_space(text).size() != text.size();
}

// content_type_for looks up what follows the last '.' of the last path segment, so an extension
// holding a '.' or '/', such as "tar.gz", could never be found.
bool valid_extension(std::string_view ext) {
  return !ext.empty() && ext.find_first_of("./\\") == std::string_view::npos && !has_white_space(ext);
}

// Default and Override may carry, by qualified name, their two attributes
// once each and namespace declarations, nothing else.
bool check_content_type_attributes(std::span<const xml::Attribute> attributes, bool is_default) {
  bool key = false, type = false;
  for (const xml::Attribute& a : attributes) {
    if (a.duplicate) return false;
    if (a.qname.substr(0, 5) == "xmlns") continue;
    bool* seen = nullptr;
    // `seen` points to the flag of the attribute's name and stays null for a name that does not
    // belong here, so one test below refuses both an unknown name and a second occurrence.
    if (a.qname == "ContentType") seen = &type;
    else if (a.qname == (is_default ? "Extension" : "PartName")) seen = &key;
    if (!seen || *seen) return false;
    *seen = true;
  }
  return key && type;
}

}  // namespace

// Splits the text at the first ';' into type and parameters. "text/xml; charset=utf-8" gives the
// essence "text/xml" and one piece, "charset=utf-8". "text/xml;" is refused, because the empty
// piece after the ';' has no '='.
bool is_valid_media_type(std::string_view text) {
  if (starts_or_ends_with_white_space(text)) return false;
  const std::size_t semi = text.find(';');
  const std::string_view essence = text.substr(0, semi);
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view subtype = essence.substr(slash + 1);
  // A second '/' stays in the subtype and is refused here, since it is no token character; so is a
  // space before the ';'.
  if (!is_media_type_token(essence.substr(0, slash)) || !is_media_type_token(subtype)) return false;
  if (semi == std::string_view::npos) return true;
  std::string_view rest = text.substr(semi + 1);
  for (;;) {
    const std::size_t next = rest.find(';');
    const std::string_view piece = trim_white_space(rest.substr(0, next));
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    if (!is_media_type_token(piece.substr(0, eq))) return false;
    if (trim_white_space(piece.substr(eq + 1)).empty()) return false;
    if (next == std::string_view::npos) return true;
    rest = rest.substr(next + 1);
  }
}

// Walks the events with `depth` as the number of open elements: 0 outside the root, 1 directly
// inside Types, 2 inside an open Default or Override, where no further element may start.
PackageResult<void> check_content_types_structure(std::string_view text) {
  const auto structure = [] { return invalid_format("invalid [Content_Types].xml structure"); };
  xml::Reader reader(text, detail::package_xml_options());
  std::size_t depth = 0;
  bool root_complete = false;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(PackageError::Xml(ev.error()));
    // Reads the attributes of the reader's current element, so it has to run before the next call
    // of next().
    const auto is_entry = [&] {
      const std::string_view local = ev->local_name();
      return (local == "Default" || local == "Override") &&
             detail::in_namespace(reader, ev->name, kContentTypesNamespace) &&
             check_content_type_attributes(reader.attributes(), local == "Default");
    };
    switch (ev->kind) {
      case xml::EventKind::kStartElement:
        if (root_complete) return structure();
        if (depth == 0) {
          if (ev->local_name() != "Types" ||
              !detail::in_namespace(reader, ev->name, kContentTypesNamespace)) {
            return structure();
          }
        } else if (depth != 1 || !is_entry()) {
          return structure();
        }
        ++depth;
        break;
      case xml::EventKind::kEmptyElement:
        if (depth != 1 || !is_entry()) return structure();
        break;
      case xml::EventKind::kEndElement:
        if (depth == 0) return structure();
        // Once the root has closed, a further start tag is refused by `root_complete` and an empty
        // element by its depth of 0.
        if (--depth == 0) root_complete = true;
        break;
      case xml::EventKind::kText:
        if (!detail::is_blank_text(ev->content)) return invalid_format("invalid text in [Content_Types].xml");
        break;
      case xml::EventKind::kCData:
      case xml::EventKind::kDoctype:
        return structure();
      case xml::EventKind::kEndOfInput:
        if (!root_complete) return invalid_format("[Content_Types].xml has no complete Types root");
        return {};
      default: break;
    }
  }
}

PackageResult<ContentTypes> parse_content_types_xml(std::string_view text,
                                                 PackageDiagnostics& diagnostics) {
  TABVELL_TRY_VOID(check_xml_nesting(text));
  if (diagnostics.strict) TABVELL_TRY_VOID(check_content_types_structure(text));

  // An error it returns ends the parse through TABVELL_TRY_VOID; otherwise the caller goes on,
  // which is why the reports on an entry are followed by `continue`.
  auto report = [&](PackageDiagnosticKind kind, const std::string& message,
                    OptText target = std::nullopt) {
    return report_package_problem(diagnostics, kind, message, kContentTypesPartName, std::nullopt,
                                  target);
  };

  ContentTypes out;
  bool root_seen = false;
  xml::Reader reader(text, detail::package_xml_options());
  for (;;) {
    auto ev = reader.next();
    if (!ev) return Err(PackageError::Xml(ev.error()));
    if (ev->kind == xml::EventKind::kEndOfInput) break;
    if (ev->kind != xml::EventKind::kStartElement && ev->kind != xml::EventKind::kEmptyElement) {
      continue;
    }
    const std::string_view local = ev->local_name();
    const bool in_ns = detail::in_namespace(reader, ev->name, kContentTypesNamespace);
    if (local == "Types") {
      if (!in_ns) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                                "content types root has the wrong namespace"));
      }
      // Set even after a wrong namespace was reported, so the same root is not reported again as
      // missing at the end.
      root_seen = true;
      continue;
    }
    const bool is_default = local == "Default";
    if (!is_default && local != "Override") continue;
    if (!in_ns) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                              "content type child has the wrong namespace"));
      continue;
    }
    // Optionals tell a missing attribute from an empty one: an empty Extension passes the test for
    // presence and is refused by valid_extension.
    std::optional<std::string> key, media;
    for (const xml::Attribute& a : reader.attributes()) {
      if (a.duplicate || a.is_namespace_declaration()) continue;
      const std::string_view name = a.local_name();
      if (name == "ContentType") media = detail::attribute_text(a);
      else if (name == (is_default ? "Extension" : "PartName")) key = detail::attribute_text(a);
    }
    if (is_default) {
      if (!key || !media) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                                "content type Default is missing Extension or ContentType"));
        continue;
      }
      // Lowered here as in content_type_for, so "PNG" and "png" are one key and count as
      // duplicates.
      std::string ext = ascii_to_lower(*key);
      if (!valid_extension(ext) || !is_valid_media_type(*media)) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                                "invalid content type Default for ." + ext));
        continue;
      }
      // The first entry for an extension stays; a later one is reported even when its type is the
      // same.
      if (const auto it = out.defaults.find(ext); it != out.defaults.end()) {
        TABVELL_TRY_VOID(report(PackageDiagnosticKind::kDuplicateContentType,
                                "duplicate content type Default for ." + ext + ": " + it->second +
                                    " and " + *media));
        continue;
      }
      out.defaults.emplace(std::move(ext), std::move(*media));
      continue;
    }
    if (!key || !media) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                              "content type Override is missing PartName or ContentType"));
      continue;
    }
    // Tested before the part name, so an entry with both wrong is reported for its media type
    // alone.
    if (!is_valid_media_type(*media)) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                              "invalid media type for " + *key, *key));
      continue;
    }
    auto name = part_name_from_string(*key);
    if (!name) {
      // Strict: the part-name failure itself, so its display text is not
      // prefixed twice.
      if (diagnostics.strict) return Err(std::move(name).error());
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kInvalidPartName, name.error().display(), *key));
      continue;
    }
    // As with the defaults, the first entry for a part name is the one kept.
    if (const auto it = out.overrides.find(*name); it != out.overrides.end()) {
      TABVELL_TRY_VOID(report(PackageDiagnosticKind::kDuplicateContentType,
                              "duplicate content type Override for " + name->str() + ": " +
                                  it->second + " and " + *media,
                              name->view()));
      continue;
    }
    out.overrides.emplace(std::move(name).value(), std::move(*media));
  }
  if (!root_seen) {
    TABVELL_TRY_VOID(report(PackageDiagnosticKind::kMalformedContentType,
                            "content types stream has no Types root"));
  }
  return out;
}

// The view returned points into `types`, which must outlive it. With no override,
// "/xl/media/image1.PNG" is looked up as "png".
std::optional<std::string_view> content_type_for(const ContentTypes& types, const PartName& name) {
  if (!types.overrides.empty()) {
    if (const auto it = types.overrides.find(name); it != types.overrides.end()) return it->second;
  }
  const std::string_view text = name.view();
  // Cutting to the last segment first keeps a dot in a folder name from counting: "/a.b/c" has no
  // extension and gets no type. Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the
  // whole name is the segment.
  const std::string_view segment = text.substr(text.rfind('/') + 1);
  const std::size_t dot = segment.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string ext = ascii_to_lower(segment.substr(dot + 1));
  if (const auto it = types.defaults.find(ext); it != types.defaults.end()) return it->second;
  return std::nullopt;
}

}  // namespace tabvell::opc
