// The format a conditional-format rule lays over a cell while its condition
// holds, as a CF record stores it (the DXFN block between the record's
// header and its formulas): the groups it sets (number format, font,
// alignment, border, fill, protection) and, inside each, the attributes it
// changes. What it leaves out, the cell keeps; so every attribute here is
// optional, absent meaning "as the cell has it".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "xls/biff/biff_bytes.h"

namespace tabvell::xls {

struct Biff8DxfEdge {
  std::uint8_t line = 0;    // border line code, 0 no line
  std::uint16_t color = 0;  // colour index

  friend bool operator==(const Biff8DxfEdge&, const Biff8DxfEdge&) = default;
};

struct Biff8Dxf {
  // Number format: a built-in one by its id, or a code of its own.
  std::optional<std::uint16_t> format_id;
  std::optional<std::string> format_code;

  // Font. The block may be there with nothing set in it.
  bool font = false;
  std::string font_name;                   // empty: not changed
  std::optional<std::uint32_t> height;     // twips
  std::optional<bool> italic;
  std::optional<bool> strikeout;
  std::optional<std::uint16_t> weight;     // 400 normal, 700 bold
  std::optional<std::uint16_t> escapement; // 1 superscript, 2 subscript
  std::optional<std::uint8_t> underline;   // uls code
  std::optional<std::uint16_t> font_color; // colour index

  // Alignment, each as an XF codes it.
  std::optional<std::uint8_t> horizontal, vertical, rotation, indent, reading_order;
  std::optional<bool> wrap, shrink;

  // Border: the edges the rule draws (a line code of 0 clears one); the
  // diagonals by direction.
  std::optional<Biff8DxfEdge> left, right, top, bottom;
  std::optional<bool> diagonal_down, diagonal_up;
  std::optional<Biff8DxfEdge> diagonal;

  // Fill: pattern code (1 solid) and its two colours. A solid fill shows
  // its background colour, as a conditional format's solid fill does in
  // every program that writes one.
  std::optional<std::uint8_t> pattern;
  std::optional<std::uint16_t> pattern_color, background_color;

  std::optional<bool> locked, hidden;

  friend bool operator==(const Biff8Dxf&, const Biff8Dxf&) = default;
};

// The block as read; a block cut short keeps what was read before the cut.
// Never fails.
Biff8Dxf parse_dxfn(ByteView block);

// The block for a CF record; what the format leaves out is marked
// unchanged. A font name that does not fit the block's 63 bytes is left
// out (the cell keeps its font).
void write_dxfn(Bytes& out, const Biff8Dxf& dxf);

// `under` with each attribute `over` sets taken from `over`.
Biff8Dxf merged_dxf(Biff8Dxf under, const Biff8Dxf& over);

// The option byte of a later kind of rule (CF12) and of a rule's
// extension (CFEX): the extension's rule is active (the bit is unused in
// CF12); the rule stops the rules after it.
inline constexpr std::uint8_t kCfActive = 0x01, kCfStopIfTrue = 0x02;

// The groups of a format a CF record carries: font, border and fill, the
// ones its first readers know (and other readers still expect alone). The
// whole format goes in the rule's CFEX record.
Biff8Dxf cf_record_dxf(const Biff8Dxf& dxf);

}  // namespace tabvell::xls
