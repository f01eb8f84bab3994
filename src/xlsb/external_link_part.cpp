#include "xlsb/external_link_part.h"

#include "base/log.h"
#include "formula/syntax/biff_tokens.h"
#include "ooxml/link_paths.h"
#include "ooxml/writer/sheet_parts.h"
#include "xlsb/reader/xlsb_reader.h"
#include "xlsb/records/record_types.h"
#include "xlsb/records/record_writer.h"

namespace tabvell::xlsb {
namespace {

// The kinds of link a link part starts with.
constexpr std::uint16_t kLinkBook = 0, kLinkDde = 1, kLinkOle = 2;

// A name's bits: the sheet of the book it is local to, counted from 1 (0
// for the book's own names), after 16 bits of flags.
constexpr std::size_t kNameBitsSize = 6;
// Of those flags: a DDE item the program updates as its value changes.
constexpr std::uint16_t kNameAdvise = 0x0002;

// The grid of the cells a link caches.
constexpr std::uint32_t kLastRow = 1048575;
constexpr std::uint32_t kLastColumn = 16383;
// Sheets of a book beyond this are none a cache is kept for.
constexpr std::uint32_t kMaxSheets = 65536;

// What a sheet's name and a name of the book cost the model beyond their
// bytes in the part (a name is held here and again in the workbook's link).
constexpr std::uint64_t kSheetNameCost = 64;
constexpr std::uint64_t kNameCost = 256;

// The column of a cached cell: 32 bits before the value; files that hold
// it in 16 bits are told apart by the size of the value that follows.
std::optional<std::pair<std::uint32_t, std::size_t>> cell_column(ByteView p, std::size_t value_size) {
  if (p.size() == 4 + value_size) return std::pair{le32(p.data()), std::size_t{4}};
  if (p.size() == 2 + value_size) return std::pair{std::uint32_t{le16(p.data())}, std::size_t{2}};
  return std::nullopt;
}

// The value of a cached text cell, whose length says where its column ends.
std::optional<std::pair<std::uint32_t, std::string>> text_cell(ByteView p) {
  for (const std::size_t width : {std::size_t{4}, std::size_t{2}}) {
    if (p.size() < width + 4) continue;
    const std::uint64_t units = le32(p.data() + width);
    if (width + 4 + 2 * units != p.size()) continue;
    auto text = read_wide_string(p, width);
    if (!text) return std::nullopt;
    const std::uint32_t col = width == 4 ? le32(p.data()) : le16(p.data());
    return std::pair{col, std::move(text->first)};
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Takes the records of a link part one by one: the link, its sheets, its
// names (a DDE link's items) and the cached cells of its sheets' tables.
class ExternalLinkReader {
 public:
  ExternalLinkReader(RecordReader& part, std::string& path_relationship)
      : part_(part), path_relationship_(path_relationship) {}

  void read(std::uint16_t type, ByteView p) {
    switch (type) {
      case brt::kBeginSupBook: begin_link(p); break;
      case brt::kSupTabs: sheet_names(p); break;
      case brt::kSupNameStart: name_start(p); break;
      case brt::kSupNameValueStart: item_shape(p); break;
      case brt::kSupNameNum:
      case brt::kSupNameErr:
      case brt::kSupNameSt:
      case brt::kSupNameNil:
      case brt::kSupNameBool: item_value(type, p); break;
      case brt::kSupNameFmla: name_definition(p); break;
      case brt::kSupNameBits: name_bits(p); break;
      case brt::kSupNameEnd:
        name_ = nullptr;
        item_ = nullptr;
        break;
      case brt::kExternTableStart: table_start(p); break;
      case brt::kExternTableEnd:
        sheet_ = nullptr;
        in_row_ = false;
        break;
      case brt::kExternRowHdr:
        in_row_ = sheet_ && p.size() >= 4 && le32(p.data()) <= kLastRow;
        if (in_row_) row_ = le32(p.data());
        break;
      case brt::kExternCellBlank:
      case brt::kExternCellReal:
      case brt::kExternCellBool:
      case brt::kExternCellError:
      case brt::kExternCellString: cached_cell(type, p); break;
      default: break;
    }
  }

  // The link read, its caches put in order and the DDE values that do not
  // fill their shape dropped.
  XlsbExternalLink finish() && {
    for (core::ExternalSheetCache& s : link_.cached_sheets) s.normalize();
    for (core::DdeItem& i : link_.dde_items) {
      // Values that do not fill their shape tell nothing sure.
      if (i.values.size() != std::uint64_t{i.rows} * i.cols) {
        i.values.clear();
        i.rows = i.cols = 0;
      }
    }
    return std::move(link_);
  }

 private:
  void begin_link(ByteView p) {
    if (p.size() < 2) return;
    const std::uint16_t kind = le16(p.data());
    link_.kind = kind == kLinkBook  ? XlsbExternalLink::Kind::Book
                 : kind == kLinkDde ? XlsbExternalLink::Kind::Dde
                 : kind == kLinkOle ? XlsbExternalLink::Kind::Ole
                                    : XlsbExternalLink::Kind::Unknown;
    if (kind == kLinkBook) {
      if (auto id = read_wide_string(p, 2)) path_relationship_ = std::move(id->first);
    }
    if (kind == kLinkDde) {
      if (auto service = read_wide_string(p, 2)) {
        link_.dde_service = std::move(service->first);
        if (auto topic = read_wide_string(p, 2 + service->second)) link_.dde_topic = std::move(topic->first);
      }
    }
  }

  void sheet_names(ByteView p) {
    if (p.size() < 4) return;
    const std::uint32_t count = le32(p.data());
    std::size_t at = 4;
    link_.sheets.clear();
    // Every name takes at least its count: a count beyond the payload ends
    // where the payload does.
    for (std::uint32_t i = 0; i < count && at < p.size(); ++i) {
      // What a sheet's name costs the model beyond its bytes, charged
      // before it is made: one record may name millions.
      if (!part_.charge(kSheetNameCost)) break;
      auto text = read_wide_string(p, at);
      if (!text) break;
      link_.sheets.push_back(std::move(text->first));
      at += text->second;
    }
  }

  void name_start(ByteView p) {
    name_ = nullptr;
    item_ = nullptr;
    // What a name costs the model, here and in the workbook's link, far
    // beyond the few bytes of a name without text.
    if (!part_.charge(kNameCost)) return;
    auto text = read_wide_string(p, 0);
    if (!text) return;
    if (link_.kind == XlsbExternalLink::Kind::Dde) {
      item_ = &link_.dde_items.emplace_back();
      item_->name = std::move(text->first);
      return;
    }
    link_.names.push_back({std::move(text->first), std::nullopt, {}, {}});
    name_ = &link_.names.back();
  }

  // The shape a DDE item's values fill; the records that follow bound how
  // many there are.
  void item_shape(ByteView p) {
    if (item_ && p.size() >= 8 && le32(p.data()) >= 1 && le32(p.data()) <= kLastRow + 1 &&
        le32(p.data() + 4) >= 1 && le32(p.data() + 4) <= kLastColumn + 1) {
      item_->rows = le32(p.data());
      item_->cols = static_cast<std::uint16_t>(le32(p.data() + 4));
    }
  }

  void item_value(std::uint16_t type, ByteView p) {
    if (!item_ || item_->values.size() >= std::uint64_t{item_->rows} * item_->cols) return;
    if (!part_.charge(sizeof(core::CellValue))) return;
    core::CellValue value;
    if (type == brt::kSupNameNum && p.size() >= 8) value = core::CellValue::number(le_f64(p.data()));
    if (type == brt::kSupNameBool && p.size() >= 1) value = core::CellValue::boolean(p[0] != 0);
    if (type == brt::kSupNameErr && p.size() >= 1) {
      value = core::CellValue::error(formula::cell_error_from_token_code(p[0]));
    }
    if (type == brt::kSupNameSt) {
      if (auto text = read_wide_string(p, 0)) value = core::text_from_str(text->first);
    }
    item_->values.push_back(std::move(value));
  }

  // The definition as every formula of the package is stored: a count and
  // the tokens, a count and the trailing data.
  void name_definition(ByteView p) {
    if (!name_ || p.size() < 4) return;
    const std::size_t cce = le32(p.data());
    if (cce > p.size() - 4) return;
    name_->tokens.assign(p.begin() + 4, p.begin() + 4 + static_cast<std::ptrdiff_t>(cce));
    const std::size_t at = 4 + cce;
    if (p.size() - at >= 4) {
      const std::size_t cb = le32(p.data() + at);
      if (cb <= p.size() - at - 4) {
        name_->trailing.assign(p.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               p.begin() + static_cast<std::ptrdiff_t>(at + 4 + cb));
      }
    }
  }

  void name_bits(ByteView p) {
    if (item_ && p.size() >= 2) item_->advise = (le16(p.data()) & kNameAdvise) != 0;
    if (name_ && p.size() >= kNameBitsSize) {
      const std::uint32_t local = le32(p.data() + 2);
      if (local != 0 && local != 0xFFFFFFFFu) name_->sheet = local - 1;
    }
  }

  void table_start(ByteView p) {
    sheet_ = nullptr;
    in_row_ = false;
    if (p.size() < 4) return;
    const std::uint32_t index = le32(p.data());
    if (index >= kMaxSheets) return;
    if (link_.cached_sheets.size() <= index) {
      if (!part_.charge(sizeof(core::ExternalSheetCache) * (index + 1 - link_.cached_sheets.size()))) return;
      link_.cached_sheets.resize(index + 1);
    }
    sheet_ = &link_.cached_sheets[index];
    sheet_->refresh_failed = p.size() >= 5 && (p[4] & 0x01) != 0;
    sheet_->held = true;
  }

  void cached_cell(std::uint16_t type, ByteView p) {
    if (!sheet_ || !in_row_) return;
    std::optional<std::uint32_t> col;
    core::CellValue value;
    if (type == brt::kExternCellString) {
      if (auto cell = text_cell(p)) {
        col = cell->first;
        value = core::text_from_str(cell->second);
      }
    } else {
      const std::size_t size = type == brt::kExternCellReal ? 8 : type == brt::kExternCellBlank ? 0 : 1;
      if (auto at = cell_column(p, size)) {
        col = at->first;
        const std::uint8_t* v = p.data() + at->second;
        if (type == brt::kExternCellReal) value = core::CellValue::number(le_f64(v));
        if (type == brt::kExternCellBool) value = core::CellValue::boolean(v[0] != 0);
        if (type == brt::kExternCellError) value = core::CellValue::error(formula::cell_error_from_token_code(v[0]));
      }
    }
    if (col && *col <= kLastColumn && !value.is_empty() && part_.charge(sizeof(core::ExternalCell))) {
      sheet_->cells.push_back({row_, static_cast<std::uint16_t>(*col), std::move(value)});
    }
  }

  RecordReader& part_;
  std::string& path_relationship_;
  XlsbExternalLink link_;
  core::ExternalSheetCache* sheet_ = nullptr;  // the table being read
  std::uint32_t row_ = 0;                      // the table's current row
  bool in_row_ = false;
  XlsbExternalName* name_ = nullptr;           // the name being read
  core::DdeItem* item_ = nullptr;              // the DDE item being read
};

}  // namespace

XlsbExternalLink read_xlsb_external_link(RecordReader& part, std::string& path_relationship) {
  ExternalLinkReader reader(part, path_relationship);
  std::optional<XlsbError> damage;
  while (true) {
    auto r = part.next();
    if (!r) {
      if (r.error().kind() != XlsbError::Kind::Parse || r.error().text() != kEndOfStreamText) damage = r.error();
      break;
    }
    if (r->type == brt::kEndSupBook) break;
    reader.read(r->type, part.payload());
  }
  XlsbExternalLink link = std::move(reader).finish();
  link.damage = std::move(damage);
  return link;
}

std::optional<XlsbExternalLink> load_xlsb_external_link(opc::OpcPackage& package,
                                                        const std::vector<XlsbRelationship>& workbook_relationships,
                                                        std::string_view id) {
  const XlsbRelationship* rel = nullptr;
  for (const XlsbRelationship& r : workbook_relationships) {
    if (r.id == id && !r.external && !r.part.empty()) rel = &r;
  }
  if (!rel) return std::nullopt;
  auto stream = opc::find_part_by_path(package, rel->part);
  if (!stream) return std::nullopt;
  RecordReader reader(std::move(*stream));
  std::string path_id;
  XlsbExternalLink link = read_xlsb_external_link(reader, path_id);
  if (link.damage) {
    reader.pass_over();
    log(LogLevel::kWarn, kReaderLogTarget,
        "external link part " + rel->part + " cannot be read past its damage (" + link.damage->display() +
            "); what came before it is kept");
  }
  if (link.kind == XlsbExternalLink::Kind::Book && !path_id.empty()) {
    if (auto rels = read_xlsb_relationships(package, rel->part)) {
      for (const XlsbRelationship& r : *rels) {
        if (r.id == path_id && r.external) link.path = ooxml::book_path_of_target(r.target);
      }
    }
  }
  return link;
}

namespace {

// A DDE link's part: the program and topic, then each item with the
// values the program last sent.
Bytes write_dde_link(const core::ExternalBook& link) {
  RecordWriter w;
  {
    Bytes& p = w.payload();
    put_u16(p, kLinkDde);
    put_wide_string(p, link.dde_service);
    put_wide_string(p, link.dde_topic);
    w.end(brt::kBeginSupBook);
  }
  for (const core::DdeItem& item : link.dde_items) {
    {
      Bytes& p = w.payload();
      put_wide_string(p, item.name);
      w.end(brt::kSupNameStart);
    }
    if (!item.values.empty() && item.values.size() == std::uint64_t{item.rows} * item.cols) {
      {
        Bytes& p = w.payload();
        put_u32(p, item.rows);
        put_u32(p, item.cols);
        w.end(brt::kSupNameValueStart);
      }
      for (const core::CellValue& v : item.values) {
        using K = core::CellValueKind;
        Bytes& p = w.payload();
        switch (v.kind()) {
          case K::Number:
            put_f64(p, v.as_number());
            w.end(brt::kSupNameNum);
            break;
          case K::Boolean:
            put_u8(p, v.as_boolean() ? 1 : 0);
            w.end(brt::kSupNameBool);
            break;
          case K::Error:
            put_u8(p, formula::error_token_code(v.as_error()));
            w.end(brt::kSupNameErr);
            break;
          case K::Text:
          case K::RichText:
            put_wide_string(p, core::cell_value_to_text(v));
            w.end(brt::kSupNameSt);
            break;
          default:
            w.end(brt::kSupNameNil);
            break;
        }
      }
      w.record(brt::kSupNameValueEnd);
    }
    {
      Bytes& p = w.payload();
      put_u16(p, item.advise ? kNameAdvise : 0);
      put_u32(p, 0);
      w.end(brt::kSupNameBits);
    }
    w.record(brt::kSupNameEnd);
  }
  w.record(brt::kEndSupBook);
  return w.take();
}

}  // namespace

Bytes write_xlsb_external_link(const core::ExternalBook& book, const std::vector<XlsbNameDefinition>& definitions) {
  if (book.kind == core::ExternalLinkKind::Dde) return write_dde_link(book);
  RecordWriter w;
  {
    Bytes& p = w.payload();
    put_u16(p, kLinkBook);
    // A link whose path is not known (it was no workbook) keeps its place
    // without one.
    put_wide_string(p, book.path.empty() ? std::string() : ooxml::external_link_book_id());
    w.end(brt::kBeginSupBook);
  }
  {
    Bytes& p = w.payload();
    put_u32(p, static_cast<std::uint32_t>(book.sheets.size()));
    for (const std::string& s : book.sheets) put_wide_string(p, s);
    w.end(brt::kSupTabs);
  }
  for (std::size_t i = 0; i < book.names.size(); ++i) {
    {
      Bytes& p = w.payload();
      put_wide_string(p, book.names[i]);
      w.end(brt::kSupNameStart);
    }
    if (i < definitions.size() && !definitions[i].tokens.empty()) {
      Bytes& p = w.payload();
      put_u32(p, static_cast<std::uint32_t>(definitions[i].tokens.size()));
      put_bytes(p, definitions[i].tokens);
      put_u32(p, static_cast<std::uint32_t>(definitions[i].trailing.size()));
      put_bytes(p, definitions[i].trailing);
      w.end(brt::kSupNameFmla);
    }
    {
      Bytes& p = w.payload();
      put_u16(p, 0);
      put_u32(p, 0);  // a name of the book, not of one of its sheets
      w.end(brt::kSupNameBits);
    }
    w.record(brt::kSupNameEnd);
  }
  // The cells as the book held them when the links were last updated.
  for (std::size_t s = 0; s < book.cached_sheets.size() && s < book.sheets.size(); ++s) {
    const core::ExternalSheetCache& cache = book.cached_sheets[s];
    if (cache.cells.empty() && !cache.refresh_failed && !cache.held) continue;
    {
      Bytes& p = w.payload();
      put_u32(p, static_cast<std::uint32_t>(s));
      put_u8(p, cache.refresh_failed ? 1 : 0);
      w.end(brt::kExternTableStart);
    }
    std::optional<std::uint32_t> row;
    for (const core::ExternalCell& c : cache.cells) {
      const core::CellValue& v = c.value;
      using K = core::CellValueKind;
      if (v.is_empty() || v.is_spill_target() || c.row > kLastRow || c.col > kLastColumn) continue;
      if (row != c.row) {
        Bytes& p = w.payload();
        put_u32(p, c.row);
        w.end(brt::kExternRowHdr);
        row = c.row;
      }
      Bytes& p = w.payload();
      put_u32(p, c.col);
      switch (v.kind()) {
        case K::Number:
          put_f64(p, v.as_number());
          w.end(brt::kExternCellReal);
          break;
        case K::Boolean:
          put_u8(p, v.as_boolean() ? 1 : 0);
          w.end(brt::kExternCellBool);
          break;
        case K::Error:
          put_u8(p, formula::error_token_code(v.as_error()));
          w.end(brt::kExternCellError);
          break;
        default:
          put_wide_string(p, core::cell_value_to_text(v));
          w.end(brt::kExternCellString);
          break;
      }
    }
    w.record(brt::kExternTableEnd);
  }
  w.record(brt::kEndSupBook);
  return w.take();
}

}  // namespace tabvell::xlsb
