#include "formula/kernels/bahttext.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace tabvell::formula::functions {
namespace {

constexpr std::string_view kDigit[] = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่",
                                       "ห้า",   "หก",    "เจ็ด", "แปด", "เก้า"};
// The place of a digit inside a group of six, units first (units have none).
constexpr std::string_view kPlace[] = {"", "สิบ", "ร้อย", "พัน", "หมื่น", "แสน"};
constexpr std::string_view kUnitOneAfterHigher = "เอ็ด";
constexpr std::string_view kTwenty = "ยี่สิบ";
constexpr std::string_view kTen = "สิบ";
constexpr std::string_view kMillion = "ล้าน";
constexpr std::string_view kBaht = "บาท";
constexpr std::string_view kBahtExactly = "บาทถ้วน";
constexpr std::string_view kSatang = "สตางค์";
constexpr std::string_view kZeroBahtExactly = "ศูนย์บาทถ้วน";
constexpr std::string_view kMinus = "ลบ";

// The words of a number from 0 to 999,999 (empty for 0).
void append_group(std::string& out, std::uint64_t g) {
  if (g == 0) return;
  char digits[8];
  int n = 0;
  for (std::uint64_t v = g; v > 0; v /= 10) digits[n++] = static_cast<char>(v % 10);
  // digits[0] is the units digit; walk from the most significant.
  for (int place = n - 1; place >= 0; --place) {
    const int d = digits[place];
    if (d == 0) continue;
    if (place == 1) {
      if (d == 1) {
        out += kTen;
      } else if (d == 2) {
        out += kTwenty;
      } else {
        out += kDigit[d];
        out += kTen;
      }
    } else if (place == 0) {
      out += (d == 1 && n > 1) ? kUnitOneAfterHigher : kDigit[d];
    } else {
      out += kDigit[d];
      out += kPlace[place];
    }
  }
}

// The words of a whole amount in groups of six digits, the million word
// repeated once per group below.
void append_amount(std::string& out, std::uint64_t baht) {
  std::uint64_t groups[4];
  int count = 0;
  do {
    groups[count++] = baht % 1000000;
    baht /= 1000000;
  } while (baht > 0);
  for (int k = count - 1; k >= 0; --k) {
    if (groups[k] == 0) continue;
    append_group(out, groups[k]);
    for (int i = 0; i < k; ++i) out += kMillion;
  }
}

}  // namespace

std::string bahttext(double number) {
  std::string out;
  if (number < 0) out += kMinus;
  const double scaled = std::round(std::fabs(number) * 100);
  std::uint64_t satang = 0;
  if (scaled >= 18446744073709551616.0) {
    satang = UINT64_MAX;
  } else if (scaled >= 1) {
    satang = static_cast<std::uint64_t>(scaled);
  }
  const std::uint64_t baht = satang / 100;
  const std::uint64_t cents = satang % 100;
  if (satang == 0) {
    out += kZeroBahtExactly;
  } else if (baht == 0) {
    append_group(out, cents);
    out += kSatang;
  } else {
    append_amount(out, baht);
    if (cents == 0) {
      out += kBahtExactly;
    } else {
      out += kBaht;
      append_group(out, cents);
      out += kSatang;
    }
  }
  return out;
}

}  // namespace tabvell::formula::functions
