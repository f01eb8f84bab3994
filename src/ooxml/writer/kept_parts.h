// The parts a save writes back unchanged from the package the workbook was
// read from (ooxml/kept_from_file.h): which of them the saved package can hold
// and still reaches, the name each takes (its own, unless a part the writer
// makes has it), and the relationships that lead to them, renumbered for
// the parts the writer builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workbook.h"
#include "opc/part_kind.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/writer/xml_parts.h"

namespace tabvell::ooxml {

// What a save can lead to kept parts from: the package, the workbook part
// and the sheet and table parts (an XML package, whose parts the writer
// writes with the markup that names them); or the package and the sheets'
// objects alone (a binary package, whose workbook records name no kept
// part and whose sheet records only the sheet's embedded objects, ActiveX
// controls and header and footer pictures, and the VML shapes that show
// them: ooxml/sheet_objects.h), with the workbook's VBA project.
enum class KeptScope : std::uint8_t { kWorkbook, kSheetObjects };

// A part a save makes itself: its zip path, the content type it is written
// with (empty for a name kept free without a part yet) and, for a part
// written as bytes given (a picture, a part a drawing kept), those bytes.
struct PlannedName {
  std::string path;
  std::string content_type;
  const core::SharedBytes* bytes = nullptr;
};
// By zip path, lower-cased.
using PlannedNames = std::unordered_map<std::string, PlannedName>;

class KeptSave {
 public:
  // Decides what of `kept` a save of `workbook` as a package of `kind`
  // writes. `taken` holds the parts the writer makes.
  // - What stands for the package's own structure (the content types, a
  //   relationships part) is never kept, nor the relationships to it.
  // - A part of a kind the writer makes from the model (a sheet, the
  //   styles, a chart, ...) is the model's: when the writer makes that very
  //   part (its name in `taken`, its content type), the relationships kept
  //   to it lead to the writer's; else it goes with them. But for one kept
  //   on purpose: the VML drawing of a sheet's header and footer pictures.
  // - Of any other kind, a part the writer writes as bytes given (a
  //   picture) under its name with the same bytes is the writer's too.
  // - Any other part under a name in `taken` takes a new one.
  // Each kind of part the package cannot hold is reported once.
  KeptSave(const KeptPackage& kept, const core::Workbook& workbook, opc::WorkbookPackageKind kind,
           const PlannedNames& taken, KeptScope scope = KeptScope::kWorkbook);

  const KeptPackage& kept() const { return kept_; }
  // The kept parts written, with their paths in the new package.
  struct Written {
    const KeptPart* part;
    std::string path;
    // The text written instead of the part's bytes, when the save changed
    // it (a thread part without the threads of notes removed).
    std::optional<std::string> text = std::nullopt;
  };
  const std::vector<Written>& written() const { return written_; }

  // The relationships of `source_path` (empty: the package) among `list`
  // that the save keeps, each with the next id from `next` and its target
  // as the new package has it. `ids` (may be null) learns each old id's new
  // one.
  std::vector<PartRelationship> relationships(std::string_view source_path, const std::vector<KeptRelationship>& list,
                                              std::uint64_t& next,
                                              std::unordered_map<std::string, std::string>* ids = nullptr) const;
  // Whether the package keeps a relationship of this type.
  bool holds(const KeptRelationship& rel) const;

 private:
  void reach(const std::vector<KeptRelationship>& list, std::vector<std::size_t>& order);
  // The comment threads a sheet kept go with its notes: those of notes
  // removed are left out, and a part left with none is not written.
  void keep_threads_of_notes(const core::Worksheet& sheet, const std::vector<KeptRelationship>& list);
  // What becomes of a kept part beside what `taken` names, reached by a
  // relationship kept on purpose (`understood`: the VML drawing of a
  // sheet's header and footer pictures) or by any other; said when it is
  // dropped the `first` time it is reached.
  enum Reach : char { kNotReached = 0, kWritten, kDropped, kTheWritersOwn };
  Reach reach_of(const KeptPart& part, bool understood, bool first) const;

  const KeptPackage& kept_;
  opc::WorkbookPackageKind kind_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-cased path as read -> part
  std::vector<std::string> paths_;                      // per part: its path in the new package
  std::vector<Reach> reached_;
  std::unordered_map<std::size_t, std::string> rewritten_;  // part -> the text written
  const PlannedNames* taken_ = nullptr;  // while the constructor runs
  std::vector<Written> written_;
};

// A comment-thread part (`xml`) with only the threads on the cells of
// `notes` (row << 16 | column); none when no thread is left. A part that
// cannot be read is none too: its threads cannot be matched to notes.
std::optional<std::string> threads_on_notes(std::string_view xml, const std::unordered_set<std::uint64_t>& notes);

// The relationships among `list` (a workbook part's) to its VBA project.
std::vector<KeptRelationship> macro_relationships(const std::vector<KeptRelationship>& list);

// The target that leads from the part at `source_path` (empty: the package)
// to the part at `target_path` (zip paths).
std::string relative_target(std::string_view source_path, std::string_view target_path);

// The VML shapes a sheet kept, as markup to write into its VML drawing
// after the shapes of the model: their shape types (but those the model's
// own shapes bring: `note_type` "_x0000_t202", `control_type`
// "_x0000_t201"), then the shapes, with their new shape ids and the new ids
// of the VML part's relationships they name.
std::string kept_vml_markup(const KeptVml& vml, const std::map<std::uint32_t, std::uint64_t>& shape_ids,
                            const std::unordered_map<std::string, std::string>& relationship_ids, bool note_type,
                            bool control_type);

// The sheet's ActiveX controls as entries of its controls block, each in
// full (in the markup-compatibility choice of the programs that know
// controls' properties, with its plain copy as the fallback), and as plain
// entries for the block's own fallback; with their new relationship and
// shape ids.
struct KeptControlsMarkup {
  std::string entries;
  std::string plain;
};
KeptControlsMarkup kept_activex_markup(const std::vector<KeptActiveXControl>& controls,
                                       const std::map<std::uint32_t, std::uint64_t>& shape_ids,
                                       const std::unordered_map<std::string, std::string>& relationship_ids);

// The number of the first "rId" + number id above those in use.
std::uint64_t next_relationship_number(const std::vector<PartRelationship>& relationships);

// Kept markup with its relationship ids renamed by `ids`.
std::string renumbered(std::string_view xml, const std::unordered_map<std::string, std::string>& ids);

// A package the writer makes is transitional throughout, also when it was
// read strict: the transitional form of a relationship type of a strict
// package (any other type as it is), and the bytes a kept part is written
// with (none: as read; markup of a strict package in the transitional
// namespaces).
std::string transitional_relationship_type(std::string_view type);
std::optional<std::string> transitional_part_text(const KeptPart& part);

// The document properties part a package gets when it keeps none, so that
// other programs take the workbook as a spreadsheet program's and show the
// values it holds.
inline constexpr std::string_view kAppPropertiesPath = "docProps/app.xml";
inline constexpr std::string_view kAppPropertiesType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
inline constexpr std::string_view kAppPropertiesRelationship =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
// Whether one of the package's kept relationships, of this type, leads to
// a part of the package (the document properties kept as read).
bool keeps_package_part(const KeptPackage* kept, std::string_view relationship_type);

}  // namespace tabvell::ooxml
