// The styles part writer: breaks the style table's styles down into the
// part's shared lists of number formats, fonts, fills and borders and writes
// the whole `styleSheet`. The cellXfs it writes are the table's cell formats
// in order, so a cell's `s` is its index in the table.
#pragma once

#include <string>

#include "base/xml/writer.h"
#include "bridge/style_table.h"
#include "ooxml/kept_from_file.h"

namespace tabvell::xlsx {

using ooxml::KeptStyleMarkup;

// Writes the `styleSheet` element with its content (the caller writes the
// XML declaration before it). `kept` is the markup the workbook kept of the
// styles part it was read from (null: none): the table's first differential
// formats are those it read, written back as they were, and the part's
// palette, table styles and extension list come back too. Memory is the
// writer's only output, so this cannot fail.
void write_styles_xml(const bridge::StyleTable& table, xml::Writer& writer, const KeptStyleMarkup* kept = nullptr);

// The styles part's bytes: declaration and `styleSheet`.
std::string write_styles_part(const bridge::StyleTable& table, const KeptStyleMarkup* kept = nullptr);

// The `textRotation` value of a rotation as the model holds it: 0 to 180 and
// 255 as they are; a downward angle -1 to -90 as 90 + |angle| (the form the
// part's schema allows); values the part cannot hold are clamped into range.
int text_rotation_attribute(std::int16_t rotation);

}  // namespace tabvell::xlsx
