// The shapes of a sheet's VML drawing that the model does not hold (the
// faces of OLE objects and ActiveX controls, shapes of controls the model
// could not build), kept as markup for the next save together with the shape
// types they name and the parts their markup refers to (preview images).
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

#include "opc/relationships.h"
#include "ooxml/kept_from_file.h"
#include "ooxml/reader/kept_parts.h"

namespace tabvell::ooxml {

// Every top-level shape of the part that is not a note's box and whose id
// is not in `taken` (the shapes the sheet's form controls came from; 0:
// the control shapes without an id stand for the model's controls too).
// `relationships` are the VML part's own; `collector` reads the parts they
// lead to.
KeptVml keep_vml_shapes(std::string_view part, const std::set<std::uint32_t>& taken,
                        const opc::PartRelationships& relationships, KeptPartCollector& collector);

}  // namespace tabvell::ooxml
