// SheetProtection: the protection settings of a worksheet. The core model
// only stores and copies the record; the settings layer gives it its fields
// (its password is held only as the legacy 16-bit hash).
#pragma once

namespace tabvell::core {

struct SheetProtection {};

}  // namespace tabvell::core
