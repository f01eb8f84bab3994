/*
 * Converts a number between two named units by way of a base unit for each kind of quantity. Unit
 * names are looked up in a constant table sorted at compile time, and a name the table lacks is
 * tried again as a prefix followed by a table name. The conversion resolves both names to a factor
 * and a category, checks that they agree, then multiplies by one factor and divides by the other.
 * Temperatures have offsets as well as factors, so they bypass the table and go through Celsius.
 * All state is constant, so calls may come in any order.
 */
#include "formula/kernels/unit_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tabvell::formula::functions {
namespace {
using C = UnitCategory;

// One row of the unit table. Names are case-sensitive and must stay unique, since a lookup returns
// a single row per name.
struct UnitEntry {
  std::string_view name;
  // Base units in one of this unit: volume is based on "l", so "m3" has 1000.
  double factor;
  UnitCategory category;
  // Gates decimal prefixes only; binary prefixes go by the category instead.
  bool prefixable;
  // The power a prefix is raised to: 2 on the square metre, 3 on the cubic
  // metre (a square centimetre is (1/100)^2 square metres), else 1.
  int prefix_power;
};

// The first unit of each category is its base unit.
constexpr UnitEntry kUnits[] = {
    {"g", 1, C::Mass, true, 1},
    {"u", 1.6605390666e-24, C::Mass, false, 1},
    {"kg", 1000, C::Mass, false, 1},
    {"oz", 28.349523125, C::Mass, false, 1},
    {"sg", 14593.90294, C::Mass, false, 1},
    {"lbm", 453.59237, C::Mass, false, 1},
    {"ton", 907184.74, C::Mass, false, 1},
    {"grain", 0.06479891, C::Mass, false, 1},
    {"stone", 6350.29318, C::Mass, false, 1},
    {"m", 1, C::Length, true, 1},
    {"cm", 0.01, C::Length, false, 1},
    {"ft", 0.3048, C::Length, false, 1},
    {"in", 0.0254, C::Length, false, 1},
    {"km", 1000, C::Length, false, 1},
    {"mi", 1609.344, C::Length, false, 1},
    {"mm", 0.001, C::Length, false, 1},
    {"yd", 0.9144, C::Length, false, 1},
    {"Nmi", 1852, C::Length, false, 1},
    {"ang", 1e-10, C::Length, false, 1},
    {"ell", 1.143, C::Length, false, 1},
    {"Pica", 0.004233333333333334, C::Length, false, 1},
    {"sec", 1, C::Time, true, 1},
    {"s", 1, C::Time, true, 1},
    {"hr", 3600, C::Time, false, 1},
    {"mn", 60, C::Time, false, 1},
    {"yr", 31557600, C::Time, false, 1},
    {"day", 86400, C::Time, false, 1},
    {"m/s", 1, C::Speed, true, 1},
    {"m/h", 0.0002777777777777778, C::Speed, true, 1},
    {"kn", 0.5144444444444445, C::Speed, false, 1},
    {"mph", 0.44704, C::Speed, false, 1},
    {"admkn", 0.5147733333333333, C::Speed, false, 1},
    {"l", 1, C::Volume, true, 1},
    {"m3", 1000, C::Volume, true, 3},
    {"m^3", 1000, C::Volume, true, 3},
    {"pt", 0.473176473, C::Volume, false, 1},
    {"qt", 0.946352946, C::Volume, false, 1},
    {"cup", 0.2365882365, C::Volume, false, 1},
    {"gal", 3.785411784, C::Volume, false, 1},
    {"tbs", 0.01478676478125, C::Volume, false, 1},
    {"tsp", 0.00492892159375, C::Volume, false, 1},
    {"ozfl", 0.0295735295625, C::Volume, false, 1},
    {"m2", 1, C::Area, true, 2},
    {"m^2", 1, C::Area, true, 2},
    {"ac", 4046.8564224, C::Area, false, 1},
    {"ar", 100, C::Area, false, 1},
    {"ha", 10000, C::Area, false, 1},
    {"ft2", 0.09290304, C::Area, false, 1},
    {"in2", 0.00064516, C::Area, false, 1},
    {"km2", 1000000, C::Area, false, 1},
    {"mi2", 2589988.110336, C::Area, false, 1},
    {"yd2", 0.83612736, C::Area, false, 1},
    {"Morgen", 2500, C::Area, false, 1},
    {"J", 1, C::Energy, true, 1},
    {"Wh", 3600, C::Energy, true, 1},
    {"wh", 3600, C::Energy, true, 1},
    {"eV", 1.602176634e-19, C::Energy, true, 1},
    {"ev", 1.602176634e-19, C::Energy, true, 1},
    {"BTU", 1055.05585262, C::Energy, false, 1},
    {"btu", 1055.05585262, C::Energy, false, 1},
    {"HPh", 2684519.537696, C::Energy, false, 1},
    {"hh", 2684519.537696, C::Energy, false, 1},
    {"cal", 4.1868, C::Energy, true, 1},
    {"c", 4.184, C::Energy, true, 1},
    {"e", 1e-7, C::Energy, true, 1},
    {"flb", 1.3558179483314003, C::Energy, false, 1},
    {"N", 1, C::Force, true, 1},
    {"dyn", 1e-05, C::Force, false, 1},
    {"lbf", 4.4482216152605, C::Force, false, 1},
    {"pond", 0.00980665, C::Force, false, 1},
    {"W", 1, C::Power, true, 1},
    {"HP", 745.6998715822702, C::Power, false, 1},
    {"PS", 735.49875, C::Power, false, 1},
    {"Pa", 1, C::Pressure, true, 1},
    {"atm", 101325, C::Pressure, false, 1},
    {"psi", 6894.757293168, C::Pressure, false, 1},
    {"Torr", 133.32236842105263, C::Pressure, false, 1},
    {"mmHg", 133.322387415, C::Pressure, false, 1},
    {"bit", 1, C::Information, true, 1},
    {"byte", 8, C::Information, true, 1},
    {"T", 1, C::Magnetism, true, 1},
    {"ga", 0.0001, C::Magnetism, false, 1},
};

// Ordered by length, then bytes, so that a lookup compares lengths first
// and needs a handful of probes.
constexpr bool shorter(std::string_view a, std::string_view b) {
  // The lookup must use this same ordering as the sort, or the binary search would miss names.
  // "mi2" sorts after "yd" because it is longer.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Sorting a copy lets kUnits stay grouped by category, and new rows can go anywhere in their group
// after the base unit.
constexpr auto kSorted = [] {
  std::array<UnitEntry, std::size(kUnits)> t{};
  std::copy(std::begin(kUnits), std::end(kUnits), t.begin());
  std::sort(t.begin(), t.end(),
            [](const UnitEntry& a, const UnitEntry& b) { return shorter(a.name, b.name); });
  return t;
}();

// Returns a pointer into kSorted, which stays valid for the whole run, or null for an absent name.
// The empty name is absent too, so a prefix standing alone finds no unit.
const UnitEntry* find_entry(std::string_view name) {
  const auto it = std::lower_bound(
      kSorted.begin(), kSorted.end(), name,
      [](const UnitEntry& e, std::string_view n) { return shorter(e.name, n); });
  // lower_bound gives the first name not ordered before the one sought, which may be a different
  // name, hence the equality test.
  return it != kSorted.end() && it->name == name ? &*it : nullptr;
}

struct Prefix {
  std::string_view text;
  double factor;
};

// The factor of a decimal prefix on its own, squared and cubed, each the
// double nearest to the power of ten (pow(10, 23) is not).
struct DecimalPrefix {
  std::string_view text;
  // Indexed by prefix_power - 1, so every table row must keep its power between 1 and 3.
  double powers[3];
};

// "da" stands before "d" so that it is tried first.
constexpr DecimalPrefix kDecimalPrefixes[] = {
    {"da", {1e1, 1e2, 1e3}},
    {"Y", {1e24, 1e48, 1e72}},
    {"Z", {1e21, 1e42, 1e63}},
    {"E", {1e18, 1e36, 1e54}},
    {"P", {1e15, 1e30, 1e45}},
    {"T", {1e12, 1e24, 1e36}},
    {"G", {1e9, 1e18, 1e27}},
    {"M", {1e6, 1e12, 1e18}},
    {"k", {1e3, 1e6, 1e9}},
    {"h", {1e2, 1e4, 1e6}},
    {"d", {1e-1, 1e-2, 1e-3}},
    {"c", {1e-2, 1e-4, 1e-6}},
    {"m", {1e-3, 1e-6, 1e-9}},
    {"u", {1e-6, 1e-12, 1e-18}},
    {"n", {1e-9, 1e-18, 1e-27}},
    {"p", {1e-12, 1e-24, 1e-36}},
    {"f", {1e-15, 1e-30, 1e-45}},
    {"a", {1e-18, 1e-36, 1e-54}},
    {"z", {1e-21, 1e-42, 1e-63}},
    {"y", {1e-24, 1e-48, 1e-72}},
};

// Powers of 1024, each exact in a double. Matching is case-sensitive, so "ki" is accepted and "Ki"
// is not.
constexpr Prefix kBinaryPrefixes[] = {
    {"Yi", 1208925819614629174706176.0},
    {"Zi", 1180591620717411303424.0},
    {"Ei", 1152921504606846976.0},
    {"Pi", 1125899906842624.0},
    {"Ti", 1099511627776.0},
    {"Gi", 1073741824.0},
    {"Mi", 1048576.0},
    {"ki", 1024.0},
};

// The prefix power is not carried over, which is why resolve_unit works on the table row itself
// when it applies a prefix.
UnitSpec spec_of(const UnitEntry& e) {
  return {e.factor, e.category, TemperatureScale::None,
          static_cast<std::uint8_t>(e.prefixable ? 1 : 0)};
}

double celsius_from(TemperatureScale scale, double t) {
  switch (scale) {
    // Evaluated left to right in double; grouping it as (5 / 9) would be an integer division
    // giving 0. 212 gives 180 * 5 / 9 = 100.
    case TemperatureScale::Fahrenheit: return (t - 32) * 5 / 9;
    case TemperatureScale::Kelvin: return t - 273.15;
    case TemperatureScale::Rankine: return (t - 491.67) * 5 / 9;
    case TemperatureScale::Reaumur: return t * 5 / 4;
    default: return t;
  }
}

// Inverse of celsius_from. 212 Fahrenheit arrives here as 100 and leaves as 100 * 4 / 5 = 80 for
// Reaumur.
double celsius_to(TemperatureScale scale, double c) {
  switch (scale) {
    case TemperatureScale::Fahrenheit: return c * 9 / 5 + 32;
    case TemperatureScale::Kelvin: return c + 273.15;
    case TemperatureScale::Rankine: return c * 9 / 5 + 491.67;
    case TemperatureScale::Reaumur: return c * 4 / 5;
    default: return c;
  }
}

}  // namespace

UnitSpec lookup_unit(std::string_view name) {
  const UnitEntry* e = find_entry(name);
  return e ? spec_of(*e) : UnitSpec{};
}

UnitSpec resolve_unit(std::string_view name) {
  const auto temperature = [](TemperatureScale s) {
    return UnitSpec{1.0, UnitCategory::Temperature, s, 0};
  };
  // Temperature names have no table row, so they take no prefix: "mK" ends up unknown.
  if (name == "C" || name == "cel") return temperature(TemperatureScale::Celsius);
  if (name == "F" || name == "fah") return temperature(TemperatureScale::Fahrenheit);
  if (name == "K" || name == "kel") return temperature(TemperatureScale::Kelvin);
  if (name == "Rank") return temperature(TemperatureScale::Rankine);
  if (name == "Reau") return temperature(TemperatureScale::Reaumur);
  // A whole name wins over a prefixed reading: "ac" is the area unit of 4046.8564224, not the
  // prefix "a" on the energy unit "c".
  if (const UnitEntry* e = find_entry(name)) return spec_of(*e);
  if (name.size() >= 2) {
    for (const Prefix& p : kBinaryPrefixes) {
      if (!name.starts_with(p.text)) continue;
      const UnitEntry* e = find_entry(name.substr(p.text.size()));
      // On any other category the search goes on. "kibyte" passes and gives 1024 * 8 = 8192 bits.
      if (e && e->category == UnitCategory::Information) {
        return {p.factor * e->factor, UnitCategory::Information, TemperatureScale::None, 0};
      }
    }
  }
  for (const DecimalPrefix& p : kDecimalPrefixes) {
    if (!name.starts_with(p.text)) continue;
    const UnitEntry* e = find_entry(name.substr(p.text.size()));
    // Refusing units that take no prefix also stops prefixes from stacking: "kcm" is unknown
    // because "cm" is not prefixable.
    if (!e || !e->prefixable) continue;
    // For "km3" the power is 3, so the prefix is 1e9 and the factor 1e9 * 1000 = 1e12 litres.
    const double prefix = p.powers[e->prefix_power - 1];
    return {prefix * e->factor, e->category, TemperatureScale::None, 0};
  }
  return {};
}

Result<double, CellError> convert(double number, std::string_view from_unit,
                                  std::string_view to_unit) {
  const UnitSpec from = resolve_unit(from_unit);
  // Must come before the categories are compared: an unknown unit carries the defaults, Mass with
  // factor 0, and would otherwise pass as a mass.
  if (from.status == 2) return Err(CellError::Value);
  const UnitSpec to = resolve_unit(to_unit);
  if (to.status == 2) return Err(CellError::Value);
  if (from.category != to.category) return Err(CellError::Na);
  const bool from_t = from.temperature != TemperatureScale::None;
  const bool to_t = to.temperature != TemperatureScale::None;
  double result;
  if (!from_t && !to_t) {
    // Through the base unit: 3 "ft" to "in" is 3 * 0.3048 / 0.0254, about 36.
    result = number * from.factor / to.factor;
  } else if (from_t != to_t) {
    return Err(CellError::Na);
  } else {
    result = celsius_to(to.temperature, celsius_from(from.temperature, number));
  }
  // Catches overflow in either branch, and a NaN or infinite input, which stays non-finite through
  // the arithmetic.
  if (!std::isfinite(result)) return Err(CellError::Num);
  return result;
}

}  // namespace tabvell::formula::functions
