// What an XLS workbook keeps for its own later save beyond the model: the
// summary-information streams as read, written back unchanged while the
// document properties they were read into stay as they were; each sheet's
// options word (WSBOOL) as read, of which the model holds only the
// fit-to-page flag; what each sheet's window and links said that the
// model does not hold; and the workbook's VBA project with the names it
// knows the workbook and its sheets by; the drawing objects of each sheet
// that the model does not hold (ActiveX controls, linked pictures, ...).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document_properties.h"
#include "core/drawing/image.h"
#include "core/workbook.h"
#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

// The display flags of WINDOW2 the model holds: grid lines, frozen panes
// (with or without a split), selected and shown, page-break preview.
inline constexpr std::uint16_t kWindowModelFlags = 0x0F0A;
// The others as a new sheet has them: headings, zeros and outline symbols
// shown, grid lines in the automatic colour.
inline constexpr std::uint16_t kDefaultWindowFlags = 0x00B4;
inline constexpr std::uint16_t kAutomaticGridlineColor = 64;

// Where a compound file holds the workbook's VBA project.
inline constexpr std::string_view kVbaProjectStorage = "/_VBA_PROJECT_CUR";

// The name of the storage of the embedded document numbered `id` (the
// number its picture's OBJ record gives): "MBD" and eight hexadecimal
// digits.
inline std::string embedded_storage_name(std::uint32_t id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "MBD";
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(id >> shift) & 0xF];
  return name;
}

// An object of a sheet that the model does not hold, kept as read for an
// XLS save: its OfficeArt shape (the container with its header), its OBJ
// record (its body), the picture that shows it, where it stood among the
// sheet's drawings, and its data when it persists in a storage of its own
// (a compound file). The formulas linking it to cells are kept as their
// text, for the save to write against the workbook's sheets then.
struct XlsKeptObject {
  enum class Kind : std::uint8_t {
    // Its data in the file's controls stream or in a storage of its own.
    kActiveXControl,
    // A picture that stands for a file or an object it links to, without a
    // picture of its own in the store.
    kLinkedPicture,
    // A drop-down the program draws for a feature of the sheet (a filter's
    // arrow where the sheet holds no filter, a list a program fills).
    kInterfaceDropDown,
    // A freeform whose outline the model cannot draw.
    kFreeform,
  };
  Kind kind = Kind::kActiveXControl;
  Bytes shape;
  Bytes obj;
  std::vector<std::pair<std::uint16_t, std::string>> links;  // (subrecord type, formula text)
  std::optional<core::EmbeddedImage> picture;
  // The picture store's entry the shape names as read, where it holds no
  // picture (the name of the file a picture links to); empty: none.
  Bytes store_entry;
  std::size_t position = 0;  // the number of the sheet's top-level drawings before it
  core::SharedBytes storage;
};

// A stream or a storage of the root of the compound file read that the
// library reads nothing of, kept as read (a storage as a compound file of
// its own).
struct XlsFileEntry {
  std::string name;
  bool storage = false;
  core::SharedBytes bytes;
};

// What one sheet's records said that the model does not hold.
struct XlsSheetKept {
  // WINDOW2: the display flags besides kWindowModelFlags (formulas,
  // headings and zeros shown, right to left, outline symbols), the grid
  // line colour and the zoom each kind of view had (0: its default).
  std::uint16_t window_flags = kDefaultWindowFlags;
  std::uint16_t gridline_color = kAutomaticGridlineColor;
  std::uint16_t page_break_zoom = 0;
  std::uint16_t normal_zoom = 0;
  // The cells (row, column) whose link to a network path (\\server\share)
  // the file gave as a file moniker, where a save writes such a path as a
  // string.
  std::set<std::pair<std::uint32_t, std::uint16_t>> network_file_links;
  // The rows of cells the file gave no ROW record (a save writes one with
  // every row of cells), as runs of rows first to last, ascending.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> rows_without_record;
  // The rows whose ROW record marks room for a thick border above (1) or
  // below (2) their cells, ascending.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> row_border_room;
  // The name the workbook's VBA project knows the sheet by (CODENAME).
  std::optional<std::string> code_name;
  // The sheet's objects kept as read, in drawing order.
  std::vector<XlsKeptObject> objects;
  // What of the sheet's drawing the read left out, each as the warning
  // every save gives: no save can write what was never read.
  std::vector<std::string> not_read;

  bool says_nothing() const {
    return window_flags == kDefaultWindowFlags && gridline_color == kAutomaticGridlineColor &&
           page_break_zoom == 0 && normal_zoom == 0 && network_file_links.empty() && rows_without_record.empty() &&
           row_border_room.empty() && !code_name && objects.empty() && not_read.empty();
  }
};

struct XlsKeptFromFile final : core::KeptFromFile {
  Bytes summary;           // "\005SummaryInformation"
  Bytes document_summary;  // "\005DocumentSummaryInformation"
  core::DocumentProperties read;  // what the two streams said
  // By the sheet's identity in the workbook (core::SheetId); sheets whose
  // word is the one a new sheet gets are left out.
  std::map<std::uint64_t, std::uint16_t> sheet_options;
  // By the sheet's identity; sheets whose records said nothing beyond the
  // model are left out.
  std::map<std::uint64_t, XlsSheetKept> sheets;
  // The workbook's VBA project: the "_VBA_PROJECT_CUR" storage as a
  // compound file of its own (as an OOXML package holds vbaProject.bin;
  // empty: none), whether the globals said the file holds one (OBPROJ),
  // and the name the project knows the workbook by (CODENAME).
  core::SharedBytes vba_project;
  bool vba_project_record = false;
  std::optional<std::string> code_name;
  // The stream the ActiveX controls keep their data in ("Ctls"), as read.
  core::SharedBytes controls_stream;
  // The root's other streams and storages, as read.
  std::vector<XlsFileEntry> file_entries;
};

// Where a compound file holds the ActiveX controls' data.
inline constexpr std::string_view kControlsStream = "/Ctls";

// The options word of a new sheet: automatic page breaks shown, outline
// summaries below and to the right, outline symbols shown.
inline constexpr std::uint16_t kDefaultSheetOptions = 0x04C1;
// The one flag of the word the model holds (PageSetup::fit_to_page).
inline constexpr std::uint16_t kSheetOptionFitToPage = 0x0100;

}  // namespace tabvell::xls
