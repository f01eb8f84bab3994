// CONVERT: measurements between units of one kind of quantity, from a fixed
// table of unit names with decimal and binary prefixes, and the five
// temperature scales.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "core/cell_error.h"

namespace tabvell::formula::functions {

enum class UnitCategory : std::uint8_t {
  Mass = 0,
  Length = 1,
  Time = 2,
  Temperature = 3,
  Speed = 4,
  Volume = 5,
  Area = 6,
  Energy = 7,
  Force = 8,
  Power = 9,
  Pressure = 10,
  Information = 11,
  Magnetism = 12,
};

enum class TemperatureScale : std::uint8_t {
  Celsius = 0,
  Fahrenheit = 1,
  Kelvin = 2,
  Rankine = 3,
  Reaumur = 4,
  None = 255,
};

// What a unit name resolves to. status: 0 found, 1 found and takes a decimal
// prefix, 2 unknown.
struct UnitSpec {
  double factor = 0.0;  // base units of the category per unit (1 for temperatures)
  UnitCategory category = UnitCategory::Mass;
  TemperatureScale temperature = TemperatureScale::None;
  std::uint8_t status = 2;
};

// The fixed table alone: exact, case-sensitive names; status 2 when absent.
UnitSpec lookup_unit(std::string_view name);

// A unit name with temperature scales and prefixes: a table name, a binary
// prefix ("ki" ... "Yi") on an information unit, or a decimal prefix ("da",
// "Y" ... "y") on a unit that takes one. On the square and cube units ("m2",
// "m^2", "m3", "m^3") the prefix is squared or cubed with its unit, so "cm2"
// is 1e-4 m2. Status 2 when the name is unknown.
UnitSpec resolve_unit(std::string_view name);

// CONVERT: number number (number rule: text and booleans convert), from_unit
// text, to_unit text (an Error is passed on; any other non-text is #VALUE!),
// read in that order. An unknown unit is #VALUE!, units of different kinds
// #N/A, a result that is not finite #NUM!.
Result<double, core::CellError> convert(double number, std::string_view from_unit,
                                        std::string_view to_unit);

}  // namespace tabvell::formula::functions
