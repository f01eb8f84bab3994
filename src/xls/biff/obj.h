// OBJ records: every drawing object of a BIFF8 sheet (shapes, pictures,
// comments, form controls) has one, a sequence of subrecords (type and size
// each) opened by ftCmo and closed by ftEnd. Reading keeps what form
// controls need: the common object data, macro and link formulas, scroll,
// radio, check-box, group-box and list data. Only a bad ftCmo fails the
// record; every later fault degrades to "absent" or "unreadable". The OBJ
// records of the form before BIFF8 (kind, id and place in the record itself)
// are read apart.
//
// The subrecord writers append to a buffer; a writer that refuses its input
// appends nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "xls/biff/biff_bytes.h"
#include "xls/biff/officeart.h"
#include "xls/xls_error.h"

namespace tabvell::xls {

// Subrecord types.
inline constexpr std::uint16_t kFtEnd = 0x00;
inline constexpr std::uint16_t kFtMacro = 0x04;
inline constexpr std::uint16_t kFtCf = 0x07;
inline constexpr std::uint16_t kFtPioGrbit = 0x08;
inline constexpr std::uint16_t kFtPictFmla = 0x09;
inline constexpr std::uint16_t kFtCbls = 0x0A;
inline constexpr std::uint16_t kFtRbo = 0x0B;
inline constexpr std::uint16_t kFtSbs = 0x0C;
inline constexpr std::uint16_t kFtSbsFmla = 0x0E;
inline constexpr std::uint16_t kFtGboData = 0x0F;
inline constexpr std::uint16_t kFtRboData = 0x11;
inline constexpr std::uint16_t kFtCblsData = 0x12;
inline constexpr std::uint16_t kFtLbsData = 0x13;
inline constexpr std::uint16_t kFtCblsFmla = 0x14;
inline constexpr std::uint16_t kFtCmo = 0x15;
// The object type whose list data carries drop-down data.
inline constexpr std::uint16_t kObjDropDown = 0x14;
inline constexpr std::uint16_t kObjListBox = 0x12;
// The object type of a shape newer programs draw from its OfficeArt
// properties alone.
inline constexpr std::uint16_t kObjOfficeArtShape = 0x1E;

// A formula of an object: absent, present but unreadable, or its tokens.
struct ObjFormula {
  enum class State : std::uint8_t { Absent, Unreadable, Present };
  State state = State::Absent;
  Bytes tokens;
  friend bool operator==(const ObjFormula&, const ObjFormula&) = default;
};

struct ObjScrollData {
  std::uint16_t value = 0, min = 0, max = 0, increment = 0, page = 0;
  bool horizontal = false;
  std::uint32_t tail = 0;  // dxScroll and the flags word, kept as stored
  friend bool operator==(const ObjScrollData&, const ObjScrollData&) = default;
};

struct ObjRadioData {
  std::uint16_t next_id = 0;
  bool first = false;
  friend bool operator==(const ObjRadioData&, const ObjRadioData&) = default;
};

struct ObjCheckData {
  std::uint16_t checked = 0;
  bool no_3d = false;
  friend bool operator==(const ObjCheckData&, const ObjCheckData&) = default;
};

struct ObjDropDownData {
  std::uint16_t style = 0, lines = 0, min_width = 0;
  friend bool operator==(const ObjDropDownData&, const ObjDropDownData&) = default;
};

struct ObjListData {
  Bytes link_tokens;  // may be empty
  std::uint16_t lines = 0;  // cLines, at most 32,767
  std::uint16_t selected = 0;  // iSel
  bool use_callback = false;
  bool no_3d = false;
  std::uint8_t selection_type = 0;  // 0 single, 1 multi, 2 extend
  std::uint8_t high_flags = 0;      // bits 8-15 of the flags word, as stored
  std::optional<ObjDropDownData> drop_down;
  std::vector<bool> selection;  // one per line, for selection types 1 and 2
  friend bool operator==(const ObjListData&, const ObjListData&) = default;
};

// The flags of a picture object (ftPioGrbit) this library reads.
inline constexpr std::uint16_t kPioAutoPicture = 0x0001;
inline constexpr std::uint16_t kPioIcon = 0x0008;     // shown as its icon
inline constexpr std::uint16_t kPioControl = 0x0010;  // an ActiveX control
inline constexpr std::uint16_t kPioStream = 0x0020;   // a control kept in a stream of its own

// What a picture object says of the object it is the face of (ftCf,
// ftPioGrbit, ftPictFmla): an embedded document (its storage named by
// `position`), a linked one, or an ActiveX control (its data at `position`
// in the controls' stream, `size` bytes).
struct ObjPicture {
  std::uint16_t clipboard_format = 0xFFFF;  // of the picture: 2 EMF, 9 bitmap, 0xFFFF unspecified
  std::uint16_t flags = 0;                  // kPio...
  Bytes tokens;                             // the formula naming the object
  std::string class_name;                   // "Word.Document.8", "Forms.CommandButton.1"; may be empty
  std::optional<std::uint32_t> position;
  std::optional<std::uint32_t> size;
  // An embedded object: a table token standing for the object itself.
  bool embedded() const { return tokens.size() == 5 && tokens[0] == 0x02 && !(flags & kPioControl); }
};

struct ObjRecord {
  Bytes body;  // as read
  std::uint16_t object_type = 0;
  std::uint16_t object_id = 0;
  std::uint16_t flags = 0;
  ObjFormula macro;
  ObjFormula link;
  std::optional<ObjScrollData> scroll;
  std::optional<bool> group_no_3d;
  std::optional<ObjRadioData> radio;
  std::optional<ObjCheckData> check;
  std::optional<ObjListData> list;
  bool list_unreadable = false;
  std::optional<ObjPicture> picture;  // with ftPictFmla
};

// What objects of an OBJ record's type are called in messages, in the
// plural ("lines", "pictures", "drop-downs", ...; "objects of type 10").
std::string obj_kind_name(std::uint16_t object_type);

// An OBJ record in the form of the BIFF versions before BIFF8, as some
// writers put it in BIFF8 sheets that hold no drawing records: the object's
// kind, id and flags and its place (corners and offsets, as a client
// anchor) in the record itself, then the kind's own data. For lines,
// rectangles, ovals and arcs that data is read: the outline and fill as
// colour indexes.
struct LegacyObjRecord {
  struct Outline {
    std::uint8_t color = 0;   // colour index
    std::uint8_t style = 0;   // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none, 6-8 grey
    std::uint8_t weight = 0;  // 0 hairline, 1 single, 2 double, 3 triple
    bool automatic = false;
  };
  struct Fill {
    std::uint8_t back = 0, fore = 0;  // colour indexes
    std::uint8_t pattern = 0;         // 0 none, 1 solid, else a pattern
    bool automatic = false;
  };
  std::uint16_t object_type = 0;
  std::uint16_t object_id = 0;
  std::uint16_t flags = 0;
  OfficeArtClientAnchor anchor;  // flags 0
  std::optional<Outline> line;
  std::optional<Fill> fill;  // rectangles, ovals and arcs
  // Lines: the corner the line starts at (0 top left, 1 top right, 2
  // bottom right, 3 bottom left); arcs: the quadrant drawn.
  std::uint8_t corner = 0;
};

// The record as one of the earlier form; none for a BIFF8 OBJ (one that
// opens with ftCmo) and for a body too short for its fixed part or placing
// its object past the 256 columns of the grid. Only lines, rectangles,
// ovals and arcs carry their outline and fill. An anchor's offset past its
// cell (over 1,024ths of the column, 256ths of the row) is held at the
// cell's far edge.
std::optional<LegacyObjRecord> parse_legacy_obj_record(ByteView body);

struct FtCmo {
  std::uint16_t object_type = 0;
  std::uint16_t object_id = 0;
  std::uint16_t flags = 0;
};

Result<FtCmo, XlsError> parse_ft_cmo(ByteCursor& cursor);
Result<ObjRecord, XlsError> parse_obj_record(ByteView body);
// The list data of an ftLbsData: `data` starts after its ft.
Result<ObjListData, XlsError> parse_ft_lbs_data(ByteView data, std::uint16_t object_type);

// The picture formula of ftPictFmla (its body, after ft and cb), with the
// flags of the ftPioGrbit before it; none when it cannot be read.
std::optional<ObjPicture> parse_ft_pict_fmla(ByteView body, std::uint16_t flags);

// The formulas of an OBJ record that link its object to cells (ftCblsFmla,
// ftSbsFmla), by subrecord type, in record order.
std::vector<std::pair<std::uint16_t, Bytes>> obj_link_formulas(ByteView body);

// An OBJ record kept as read, written again: its ftCmo with `object_id`,
// its link formulas replaced in order by `links` (a subrecord type and its
// tokens; a link left without tokens is left out), and, with `storage`,
// the number naming its storage in its picture formula; every other
// subrecord and what follows the last as read.
Bytes rewrite_kept_obj(ByteView body, std::uint16_t object_id,
                       const std::vector<std::pair<std::uint16_t, Bytes>>& links,
                       std::optional<std::uint32_t> storage);

// Writers.
void write_ft_cmo(Bytes& out, std::uint16_t object_type, std::uint16_t object_id, std::uint16_t flags);
void write_ft_cbls(Bytes& out, std::uint16_t value);
void write_ft_rbo(Bytes& out, std::uint16_t value);
void write_ft_sbs(Bytes& out, const ObjScrollData& scroll);
void write_ft_gbo_data(Bytes& out, bool no_3d);
void write_ft_rbo_data(Bytes& out, std::uint16_t next_id, bool first);
void write_ft_cbls_data(Bytes& out, std::uint16_t checked, bool no_3d);
// An ObjectParsedFormula: cbFmla (cce + 6 rounded up to even), cce, four
// reserved bytes, the tokens and a pad byte; nothing but cbFmla 0 for no
// tokens. More than 32,767 token bytes are refused.
Result<void, XlsError> write_object_parsed_formula(Bytes& out, ByteView tokens);
// ft, then the formula (whose cbFmla is the subrecord's size).
Result<void, XlsError> write_ft_formula(Bytes& out, std::uint16_t ft, ByteView tokens);
Result<void, XlsError> write_ft_lbs_data(Bytes& out, const ObjListData& list);
Result<void, XlsError> write_obj_subrecord(Bytes& out, std::uint16_t ft, ByteView body);
// ftCf, ftPioGrbit and ftPictFmla of an embedded document: its picture's
// clipboard format, its flags, the table token that stands for the object,
// its class and the number that names its storage.
Result<void, XlsError> write_embedded_object_subrecords(Bytes& out, std::uint16_t clipboard_format,
                                                         std::uint16_t flags, std::string_view class_name,
                                                         std::uint32_t storage);
void write_ft_end(Bytes& out);

}  // namespace tabvell::xls
