// The document properties of a package read into the model: the core
// properties part (title, subject, author, dates, ...), the extended one
// (application, company, manager, template, editing time) and the user's
// own. The parts themselves stay kept for a save into a package; the model
// carries the properties into formats that hold them otherwise (the XLS
// summary-information streams).
#pragma once

#include "core/document_properties.h"
#include "ooxml/kept_from_file.h"

namespace tabvell::ooxml {

// The properties of the package's own relationships to the three parts, as
// kept; what a part does not say (or a part that is not well-formed) is
// left unset.
core::DocumentProperties read_document_properties(const KeptPackage& kept);

}  // namespace tabvell::ooxml
