// Protection records: the protection of a worksheet, of a workbook's
// structure and windows, and the protected ranges of a sheet. Passwords are
// held only as the legacy 16-bit hash (see password_hash.h); the model
// stores and copies these records and does not act on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/address.h"

namespace tabvell::core {

// A password kept as a salted, iterated hash (the form newer files use
// beside or instead of the legacy 16-bit hash): the algorithm's name, the
// hash and salt in base64, and the number of iterations.
struct HashedPassword {
  std::string algorithm_name;
  std::string hash_value;
  std::string salt_value;
  std::optional<std::uint32_t> spin_count;

  friend bool operator==(const HashedPassword&, const HashedPassword&) = default;
};

// The allow flags say what a user may still do while the sheet is protected.
struct SheetProtection {
  std::optional<std::uint16_t> password_hash;
  bool is_protected = true;  // the sheet is protected at all
  bool select_locked_cells = true;
  bool select_unlocked_cells = true;
  bool format_cells = false;
  bool format_columns = false;
  bool format_rows = false;
  bool insert_columns = false;
  bool insert_rows = false;
  bool insert_hyperlinks = false;
  bool delete_columns = false;
  bool delete_rows = false;
  bool sort = false;
  bool auto_filter = false;
  bool pivot_tables = false;
  // Drawings, controls and notes, and scenarios, may still be edited.
  bool edit_objects = true;
  bool edit_scenarios = true;
  std::optional<HashedPassword> hashed_password;

  friend bool operator==(const SheetProtection&, const SheetProtection&) = default;
};

struct WorkbookProtection {
  std::optional<std::uint16_t> password_hash;
  bool structure = false;  // sheets cannot be added, removed or renamed
  bool windows = false;    // window sizes and positions are locked

  friend bool operator==(const WorkbookProtection&, const WorkbookProtection&) = default;
};

// Cells that stay editable on a protected sheet for those who know the
// range's password (or whom the security descriptor admits).
struct ProtectedRange {
  std::string name;
  std::vector<CellRange> ranges;
  std::optional<std::uint16_t> password_hash;
  std::optional<std::string> security_descriptor;
  std::optional<HashedPassword> hashed_password;

  friend bool operator==(const ProtectedRange&, const ProtectedRange&) = default;
};

}  // namespace tabvell::core
