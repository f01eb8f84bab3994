// The format-code parser: tokens in, sections out. One left-to-right pass
// builds each section's parts; two rewrites then recognise fractions and
// sub-second fields, and a summary tells the renderers which path to take.
#include <charconv>
#include <cstring>

#include "base/number_text.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "numora/format_lexer.h"
#include "numora/parsed_format.h"
#include "numora/text_util.h"

namespace numora {
namespace {

using K = FormatTokenKind;
using PK = FormatPartKind;
using tabvell::Err;
using tabvell::Result;

FormatPart make_part(PK kind) {
  FormatPart p;
  p.kind = kind;
  return p;
}

FormatPart literal_part(std::string_view text, PK kind = PK::Literal) {
  FormatPart p;
  p.kind = kind;
  p.text = std::string(text);
  return p;
}

FormatPart digit_part(DigitPlaceholder d) {
  FormatPart p;
  p.kind = PK::Digit;
  p.digit = d;
  return p;
}

FormatPart date_part(DateCode code, uint8_t sub_second_digits = 0) {
  FormatPart p;
  p.kind = PK::DatePart;
  p.date_code = code;
  p.sub_second_digits = sub_second_digits;
  return p;
}

bool all_spaces(std::string_view s) {
  for (char c : s) {
    if (c != ' ') return false;
  }
  return true;
}


// Quoted, escaped or plain text, which may stand between the parts of a
// fraction ("#\:#=/=#"), and a skip, which stands there as a blank ("#_#/#"
// is the fraction #/# with a blank before the slash).
bool is_text_part(const FormatPart& p) {
  return p.kind == PK::Literal || p.kind == PK::EscapedLiteral || p.kind == PK::Skip;
}

// What a text part shows.
std::string_view shown_text(const FormatPart& p) { return p.kind == PK::Skip ? std::string_view(" ") : p.text; }

bool is_one_space(const FormatPart& p) { return is_text_part(p) && shown_text(p) == " "; }

bool is_blank(const FormatPart& p) { return is_text_part(p) && all_spaces(shown_text(p)); }

bool is_slash(const FormatPart& p) { return (p.kind == PK::Literal || p.kind == PK::EscapedLiteral) && p.text == "/"; }

// A literal of exactly one ASCII digit, or a "0" placeholder standing in for
// the digit 0 in a fixed denominator; -1 otherwise.
int fixed_denominator_digit(const FormatPart& p) {
  const bool text = p.kind == PK::Literal || p.kind == PK::EscapedLiteral;
  if (text && p.text.size() == 1 && p.text[0] >= '0' && p.text[0] <= '9') return p.text[0] - '0';
  if (p.kind == PK::Digit && p.digit == DigitPlaceholder::Zero) return 0;
  return -1;
}

class Parser {
 public:
  explicit Parser(std::string_view code) : lexer_(code), code_(code) {}

  Result<ParsedFormat, FormatParseError> parse() {
    auto first = lexer_.next_format_token();
    // A code that fails on its very first token reads as one empty section.
    cur_ = first ? *first : FormatToken{K::End, {}, code_.size(), code_.size()};
    ParsedFormat out;
    while (true) {
      auto section = parse_section();
      if (!section) return Err(std::move(section).error());
      if (out.sections.size() < 4) out.sections.push_back(std::move(section).value());
      if (cur_.kind != K::Semicolon) break;
      auto adv = advance();
      if (!adv) return Err(std::move(adv).error());
    }
    return out;
  }

 private:
  Result<void, FormatParseError> advance() {
    auto t = lexer_.next_format_token();
    if (!t) return Err(std::move(t).error());
    cur_ = *t;
    return {};
  }

#define NUMORA_ADVANCE()                    \
  do {                                      \
    auto adv_ = advance();                  \
    if (!adv_) return Err(adv_.error());    \
  } while (0)

  // Counts and consumes the run of tokens of the current kind.
  Result<size_t, FormatParseError> consume_run(K kind) {
    size_t n = 0;
    while (cur_.kind == kind) {
      ++n;
      NUMORA_ADVANCE();
    }
    return n;
  }

  // Whether an "m" run starting at `pos` reads as minutes by looking at the
  // raw code: the next date or time code after it is seconds ("s", "[s]").
  // Literal text between them is passed over, quoted or escaped ("m \"m\"
  // s" is minutes; "mm\\s" is a month followed by the letter s), and so
  // are separators; the end of the section ends the search.
  bool minutes_by_lookahead(size_t pos) const {
    size_t i = pos;
    while (i < code_.size() && (code_[i] == 'm' || code_[i] == 'M')) ++i;
    while (i < code_.size()) {
      const char c = code_[i];
      if (c == ';') return false;
      if (c == '"') {
        const size_t close = code_.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      } else if (c == '\\' || c == '_' || c == '*') {
        // An escaped character, or the character a skip or fill repeats.
        i += 2;
      } else if (c == '[') {
        const size_t close = code_.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        if (close > i + 1 && (code_[i + 1] == 's' || code_[i + 1] == 'S')) return true;
        i = close + 1;
      } else if (c == 's' || c == 'S') {
        return true;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@' || c == '#' || c == '?' ||
                 (c >= '0' && c <= '9')) {
        // Another code comes first.
        return false;
      } else {
        ++i;
      }
    }
    return false;
  }

  // A "*" (fill) or "_" (skip) and the character it repeats; without a
  // usable follower the "*" or "_" vanishes.
  Result<void, FormatParseError> parse_fill_or_skip(std::vector<FormatPart>& parts) {
    const PK kind = cur_.kind == K::Star ? PK::Fill : PK::Skip;
    NUMORA_ADVANCE();
    std::string_view ch;
    switch (cur_.kind) {
      case K::Literal:
      case K::Escaped: ch = cur_.text; break;
      case K::Zero: ch = "0"; break;
      case K::Hash: ch = "#"; break;
      case K::Question: ch = "?"; break;
      case K::Dot: ch = "."; break;
      case K::Comma: ch = ","; break;
      case K::Percent: ch = "%"; break;
      case K::At: ch = "@"; break;
      case K::Star: ch = "*"; break;
      case K::Underscore: ch = "_"; break;
      case K::Plus: ch = "+"; break;
      case K::Minus: ch = "-"; break;
      case K::Slash: ch = "/"; break;
      default: break;
    }
    if (!ch.empty()) {
      parts.push_back(literal_part(ch, kind));
      NUMORA_ADVANCE();
    }
    return {};
  }

  // The date or time code a run of `n` letters of one kind stands for; an
  // "m" run reads as minutes when `minutes`.
  static DateCode date_code_of_run(K kind, size_t n, bool minutes) {
    switch (kind) {
      case K::LetterY: return n <= 2 ? DateCode::YearShort : n == 3 ? DateCode::YearThree : DateCode::YearLong;
      case K::LetterD:
        return n == 1 ? DateCode::Day : n == 2 ? DateCode::Day2 : n == 3 ? DateCode::DayAbbrev : DateCode::DayName;
      case K::LetterH: return n == 1 ? DateCode::Hour : DateCode::Hour2;
      case K::LetterS: return n == 1 ? DateCode::Second : DateCode::Second2;
      case K::LowerB: return n <= 3 ? DateCode::BuddhistYearShort : DateCode::BuddhistYearLong;
      default:  // LetterM
        if (minutes) return n == 1 ? DateCode::Minute : DateCode::Minute2;
        return n == 1 ? DateCode::Month : n == 2 ? DateCode::Month2 : n == 3 ? DateCode::MonthAbbrev
                                                   : n == 4 ? DateCode::MonthName : DateCode::MonthLetter;
    }
  }

  // A run of one date or time letter, and after hours or seconds the
  // fraction of a second (".000") or a decimal point. `after_time` tells
  // whether the last code was an hour or a second.
  Result<void, FormatParseError> parse_date_run(std::vector<FormatPart>& parts, bool& after_time) {
    const K kind = cur_.kind;
    const size_t run_start = cur_.start;
    TABVELL_TRY(n, consume_run(kind));
    // Minutes right after an hour or a second (the codes between them only
    // literals: "s:m" is seconds and minutes) or right before seconds; a
    // month otherwise.
    const bool minutes = kind == K::LetterM && (after_time || minutes_by_lookahead(run_start));
    after_time = kind == K::LetterH || kind == K::LetterS;
    parts.push_back(date_part(date_code_of_run(kind, n, minutes)));
    if ((kind == K::LetterH || kind == K::LetterS) && cur_.kind == K::Dot) {
      NUMORA_ADVANCE();
      if (cur_.kind == K::Zero) {
        TABVELL_TRY(zeros, consume_run(K::Zero));
        parts.push_back(literal_part("."));
        parts.push_back(date_part(DateCode::SubSecond, static_cast<uint8_t>(zeros > 255 ? 255 : zeros)));
      } else {
        // A dot after a time field without zeros stays a decimal point.
        parts.push_back(make_part(PK::DecimalPoint));
      }
    }
    return {};
  }

  // "B2yy" (a Hijri year), "B" runs (a Buddhist year), or "B2" as text.
  Result<void, FormatParseError> parse_upper_b(std::vector<FormatPart>& parts) {
    NUMORA_ADVANCE();
    if (cur_.kind == K::Literal && cur_.text == "2") {
      NUMORA_ADVANCE();
      if (cur_.kind == K::LetterY) {
        TABVELL_TRY(n, consume_run(K::LetterY));
        parts.push_back(date_part(n >= 4 ? DateCode::HijriYearLong : DateCode::HijriYearShort));
      } else {
        parts.push_back(literal_part("B2"));
      }
    } else if (cur_.kind == K::UpperB) {
      TABVELL_TRY(rest, consume_run(K::UpperB));
      parts.push_back(date_part(rest + 1 <= 3 ? DateCode::BuddhistYearShort : DateCode::BuddhistYearLong));
    } else {
      parts.push_back(date_part(DateCode::BuddhistYearShort));
    }
    return {};
  }

  // "E+" or "e-" begins an exponent; "e" otherwise is the year of the era.
  Result<void, FormatParseError> parse_exponent_or_era_year(std::vector<FormatPart>& parts) {
    const bool upper = cur_.kind == K::UpperE;
    NUMORA_ADVANCE();
    if (cur_.kind == K::Plus || cur_.kind == K::Minus) {
      FormatPart p = make_part(PK::Exponent);
      p.uppercase = upper;
      p.show_plus = cur_.kind == K::Plus;
      parts.push_back(std::move(p));
      NUMORA_ADVANCE();
    } else {
      while (cur_.kind == K::UpperE || cur_.kind == K::LowerE) NUMORA_ADVANCE();
      parts.push_back(date_part(DateCode::YearLong));
    }
    return {};
  }

  // "AM/PM", "A/P" or "AM/P", in the case of their first letter.
  static FormatPart am_pm_part(std::string_view t) {
    const bool upper = t[0] == 'A';
    FormatPart p = make_part(PK::AmPm);
    if (t.size() == 5) {
      p.am_pm = upper ? AmPmStyle::AmPmUpper : AmPmStyle::AmPmLower;
    } else if (t.size() == 3) {
      p.am_pm = upper ? AmPmStyle::APUpper : AmPmStyle::APLower;
    } else {
      p.am_pm = upper ? AmPmStyle::AmPUpper : AmPmStyle::AmPLower;
    }
    return p;
  }

  Result<FormatSection, FormatParseError> parse_section() {
    FormatSection sec;
    std::vector<FormatPart>& parts = sec.parts;
    bool after_time = false;

    while (cur_.kind != K::Semicolon && cur_.kind != K::End) {
      switch (cur_.kind) {
        case K::Literal:
          parts.push_back(literal_part(cur_.text));
          NUMORA_ADVANCE();
          break;
        case K::Escaped:
          parts.push_back(literal_part(cur_.text, PK::EscapedLiteral));
          NUMORA_ADVANCE();
          break;
        case K::Quoted:
          parts.push_back(literal_part(cur_.text));
          NUMORA_ADVANCE();
          break;
        case K::Zero: parts.push_back(digit_part(DigitPlaceholder::Zero)); NUMORA_ADVANCE(); break;
        case K::Hash: parts.push_back(digit_part(DigitPlaceholder::Hash)); NUMORA_ADVANCE(); break;
        case K::Question: parts.push_back(digit_part(DigitPlaceholder::Question)); NUMORA_ADVANCE(); break;
        case K::Dot: parts.push_back(make_part(PK::DecimalPoint)); NUMORA_ADVANCE(); break;
        case K::Comma: parts.push_back(make_part(PK::ThousandsSeparator)); NUMORA_ADVANCE(); break;
        case K::Percent: parts.push_back(make_part(PK::Percent)); NUMORA_ADVANCE(); break;
        case K::At: parts.push_back(make_part(PK::TextPlaceholder)); NUMORA_ADVANCE(); break;
        case K::Plus: parts.push_back(literal_part("+")); NUMORA_ADVANCE(); break;
        case K::Minus: parts.push_back(literal_part("-")); NUMORA_ADVANCE(); break;
        case K::Slash: parts.push_back(literal_part("/")); NUMORA_ADVANCE(); break;
        case K::CloseBracket: parts.push_back(literal_part("]")); NUMORA_ADVANCE(); break;
        case K::Star:
        case K::Underscore: TABVELL_TRY_VOID(parse_fill_or_skip(parts)); break;
        case K::LetterY:
        case K::LetterM:
        case K::LetterD:
        case K::LetterH:
        case K::LetterS:
        case K::LowerB: TABVELL_TRY_VOID(parse_date_run(parts, after_time)); break;
        case K::UpperB: TABVELL_TRY_VOID(parse_upper_b(parts)); break;
        case K::UpperE:
        case K::LowerE: TABVELL_TRY_VOID(parse_exponent_or_era_year(parts)); break;
        case K::OpenBracket: {
          auto r = parse_bracket(sec, after_time);
          if (!r) return Err(r.error());
          break;
        }
        case K::AmPm:
          parts.push_back(am_pm_part(cur_.text));
          NUMORA_ADVANCE();
          break;
        case K::General:
          NUMORA_ADVANCE();
          if (cur_.kind != K::Semicolon && cur_.kind != K::End) {
            parts.push_back(make_part(PK::General));
          } else {
            sec.general = true;
          }
          break;
        default:
          NUMORA_ADVANCE();
          break;
      }
    }

    parts = recognise_fractions(std::move(parts));
    parts = recognise_sub_seconds(std::move(parts));
    summarise(sec);
    return sec;
  }

  Result<void, FormatParseError> parse_bracket(FormatSection& sec, bool& after_time) {
    const size_t open = cur_.start;
    NUMORA_ADVANCE();
    std::string t;
    while (cur_.kind != K::CloseBracket) {
      switch (cur_.kind) {
        case K::End: return Err(FormatParseError{FormatParseError::Kind::UnclosedBracket, open, '['});
        case K::Literal: t.append(cur_.text); break;
        case K::Zero: t += '0'; break;
        case K::Hash: t += '#'; break;
        case K::Question: t += '?'; break;
        case K::Dot: t += '.'; break;
        case K::Comma: t += ','; break;
        case K::Percent: t += '%'; break;
        case K::At: t += '@'; break;
        case K::Star: t += '*'; break;
        case K::Underscore: t += '_'; break;
        case K::UpperE: t += 'E'; break;
        case K::LowerE: t += 'e'; break;
        case K::Plus: t += '+'; break;
        case K::Minus: t += '-'; break;
        case K::Slash: t += '/'; break;
        default: break;  // escapes, quoted text, ";" and nested "[" add nothing
      }
      NUMORA_ADVANCE();
    }
    NUMORA_ADVANCE();
    interpret_bracket(t, sec, after_time);
    return {};
  }

  static void interpret_bracket(std::string_view t, FormatSection& sec, bool& after_time) {
    const std::string lower = tabvell::to_lower(t);  // full mapping: KELVIN SIGN gives k
    static constexpr std::string_view kColors[] = {"black", "blue", "cyan", "green",
                                                   "magenta", "red", "white", "yellow"};
    for (size_t i = 0; i < 8; ++i) {
      if (lower == kColors[i]) {
        sec.color = SectionColor{SectionColor::Kind::Named, static_cast<NamedColor>(i), 0};
        return;
      }
    }
    if (lower.starts_with("color")) {
      auto n = tabvell::parse_u8(std::string_view(lower).substr(5));
      if (n && *n >= 1 && *n <= 56) {
        sec.color = SectionColor{SectionColor::Kind::Indexed, NamedColor::Black, *n};
        return;
      }
    }
    static constexpr struct { std::string_view text; ConditionOp op; } kTwo[] = {
        {">=", ConditionOp::GreaterEqual}, {"<=", ConditionOp::LessEqual}, {"<>", ConditionOp::NotEqual}};
    static constexpr struct { char c; ConditionOp op; } kOne[] = {
        {'<', ConditionOp::Less}, {'=', ConditionOp::Equal}, {'>', ConditionOp::Greater}};
    // A condition may be written with blanks around its operator and number
    // ("[< 10]").
    const auto blanks_trimmed = [](std::string_view s) {
      while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return s;
    };
    const std::string_view c = blanks_trimmed(t);
    bool two = false;
    for (const auto& o : kTwo) {
      if (c.starts_with(o.text)) {
        two = true;
        if (auto v = tabvell::parse_double(blanks_trimmed(c.substr(2)), tabvell::NumberWords::kAccept)) {
          sec.condition = FormatCondition{o.op, *v};
          return;
        }
      }
    }
    if (!two && !c.empty()) {
      for (const auto& o : kOne) {
        if (c[0] == o.c) {
          if (auto v = tabvell::parse_double(blanks_trimmed(c.substr(1)), tabvell::NumberWords::kAccept)) {
            sec.condition = FormatCondition{o.op, *v};
            return;
          }
        }
      }
    }
    static constexpr struct { std::string_view text; ElapsedUnit unit; } kElapsed[] = {
        {"h", ElapsedUnit::Hours},     {"hh", ElapsedUnit::Hours2},   {"m", ElapsedUnit::Minutes},
        {"mm", ElapsedUnit::Minutes2}, {"s", ElapsedUnit::Seconds},   {"ss", ElapsedUnit::Seconds2}};
    for (const auto& e : kElapsed) {
      if (lower == e.text) {
        FormatPart p = make_part(PK::Elapsed);
        p.elapsed = e.unit;
        sec.parts.push_back(std::move(p));
        after_time = e.unit == ElapsedUnit::Hours || e.unit == ElapsedUnit::Hours2;
        return;
      }
    }
    if (!t.empty() && t[0] == '$') {
      std::string_view rest = t.substr(1);
      FormatPart p = make_part(PK::Locale);
      const size_t dash = rest.find('-');
      const std::string_view symbol = dash == std::string_view::npos ? rest : rest.substr(0, dash);
      if (!symbol.empty()) {
        p.has_currency_symbol = true;
        p.text = std::string(symbol);
      }
      if (dash != std::string_view::npos) p.lcid = tabvell::parse_u32(rest.substr(dash + 1), 16);
      sec.parts.push_back(std::move(p));
    }
    // Anything else leaves no trace.
  }

  // The rewritten part list of the fraction pass, with running indexes that
  // keep the backward scans of each slash short: without them a code of many
  // slashes would be rescanned from its start at every slash.
  struct OutList {
    std::vector<FormatPart> parts;
    std::vector<size_t> digit_pos;        // indexes of Digit parts, ascending
    std::vector<size_t> one_space_prefix;  // one-space parts in parts[0..k)
    std::vector<size_t> run_start;         // start of the Digit/comma run ending at k

    OutList() { one_space_prefix.push_back(0); }

    void push(FormatPart p) {
      const size_t k = parts.size();
      const bool digit = p.kind == PK::Digit;
      const bool in_run = digit || p.kind == PK::ThousandsSeparator;
      if (digit) digit_pos.push_back(k);
      one_space_prefix.push_back(one_space_prefix.back() + (is_one_space(p) ? 1 : 0));
      run_start.push_back(!in_run ? k + 1 : (k > 0 && run_start[k - 1] <= k - 1) ? run_start[k - 1] : k);
      parts.push_back(std::move(p));
    }

    void truncate(size_t k) {
      parts.resize(k);
      while (!digit_pos.empty() && digit_pos.back() >= k) digit_pos.pop_back();
      one_space_prefix.resize(k + 1);
      run_start.resize(k);
    }
  };

  // Rewrites each "/" that has a numerator before it and a denominator after
  // it into one Fraction part, taking a whole-number part along when a space
  // separates it from the numerator.
  static std::vector<FormatPart> recognise_fractions(std::vector<FormatPart> in) {
    bool any_slash = false;
    for (const auto& p : in) any_slash = any_slash || is_slash(p);
    if (!any_slash) return in;

    OutList out;
    out.parts.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
      if (is_slash(in[i])) {
        const size_t next = try_fraction(in, i, out);
        if (next != 0) {
          i = next;
          continue;
        }
      }
      out.push(std::move(in[i]));
      ++i;
    }
    return std::move(out.parts);
  }

  // Returns the index after the denominator when a fraction was made (and
  // rewrites the tail of `out`), or 0 when the slash is not a fraction.
  static size_t try_fraction(const std::vector<FormatPart>& in, size_t s, OutList& list) {
    const std::vector<FormatPart>& out = list.parts;
    FractionDenominator denominator;
    // Denominator, after any text but a digit (which begins a fixed one).
    size_t t = s + 1;
    while (t < in.size() && is_text_part(in[t]) && !is_slash(in[t]) && fixed_denominator_digit(in[t]) < 0) ++t;
    if (t >= in.size()) return 0;
    size_t next = t;
    std::vector<DigitPlaceholder> denominator_digits;
    if (in[t].kind == PK::Digit) {
      while (next < in.size() && in[next].kind == PK::Digit) denominator_digits.push_back(in[next++].digit);
      denominator.kind = FractionDenominator::Kind::Digits;
      denominator.count = static_cast<uint8_t>(next - t > 255 ? 255 : next - t);
    } else {
      uint64_t value = 0;
      while (next < in.size()) {
        const int d = fixed_denominator_digit(in[next]);
        if (d < 0) break;
        value = value * 10 + static_cast<uint64_t>(d);
        if (value > 0xFFFFFFFFull) return 0;
        ++next;
      }
      // A denominator of 0 would divide by zero: the slash stays text.
      if (next == t || value == 0) return 0;
      denominator.kind = FractionDenominator::Kind::Fixed;
      denominator.value = static_cast<uint32_t>(value);
    }
    // Numerator, before any text.
    size_t j = out.size();
    while (j > 0 && is_text_part(out[j - 1]) && !is_slash(out[j - 1])) --j;
    if (j == 0) return 0;
    size_t nb = j;
    while (nb > 0 && out[nb - 1].kind == PK::Digit) --nb;
    if (nb == j) return 0;

    auto frac = std::make_shared<Fraction>();
    frac->denominator = denominator;
    frac->denominator_digits = std::move(denominator_digits);
    for (size_t k = nb; k < j; ++k) frac->numerator_digits.push_back(out[k].digit);
    // Text beside the slash stands as written ("=/="); of blanks alone only
    // the part next to the slash counts, so "? /  ?" keeps one space.
    std::string before, after;
    for (size_t k = j; k < out.size(); ++k) before += shown_text(out[k]);
    for (size_t k = s + 1; k < t; ++k) after += shown_text(in[k]);
    if (!all_spaces(before)) {
      frac->before_slash = std::move(before);
    } else if (nb != 0 && j < out.size() && is_blank(out.back())) {
      frac->before_slash = shown_text(out.back());
    }
    if (!all_spaces(after)) {
      frac->after_slash = std::move(after);
    } else if (t > s + 1 && is_blank(in[s + 1])) {
      frac->after_slash = shown_text(in[s + 1]);
    }

    // Whole-number part. Scanning back from the numerator, parts are passed
    // over (one-space parts noted) until the nearest placeholder; from there
    // the run of placeholders and commas is collected, and the part before the
    // run (a one-space part or any other) or the start of the list ends it.
    size_t consumed_from = nb;
    const size_t numerator_count = j - nb;
    if (nb > 0 && list.digit_pos.size() > numerator_count) {
      const size_t last = list.digit_pos[list.digit_pos.size() - 1 - numerator_count];
      const bool space_seen = list.one_space_prefix[nb] - list.one_space_prefix[last + 1] > 0;
      const size_t run = list.run_start[last];
      const bool stopped_at_space = run > 0 && is_one_space(out[run - 1]);
      // Literal text between the whole number and the numerator (a word, a
      // dash) stands between them as written, as a space does.
      std::string between;
      for (size_t k = last + 1; k < nb; ++k) {
        if (is_text_part(out[k])) between += shown_text(out[k]);
      }
      const bool text_before_numerator = is_text_part(out[nb - 1]);
      if (stopped_at_space || space_seen || text_before_numerator) {
        // Text between placeholders of the whole number ("#-#") stands
        // among its digits, as in the digit layout.
        size_t start = run;
        while (text_before_numerator && start > 0) {
          size_t k = start;
          while (k > 0 && is_text_part(out[k - 1]) && !is_one_space(out[k - 1])) --k;
          if (k == start || k == 0 || out[k - 1].kind != PK::Digit) break;
          start = list.run_start[k - 1];
        }
        std::vector<DigitPlaceholder> collected;
        std::vector<std::pair<size_t, std::string>> literals;
        bool grouping = false;
        for (size_t k = start; k <= last; ++k) {
          if (out[k].kind == PK::Digit) collected.push_back(out[k].digit);
          if (is_text_part(out[k])) literals.emplace_back(collected.size(), shown_text(out[k]));
          // A comma after a placeholder of the whole number groups it.
          grouping = grouping || (out[k].kind == PK::ThousandsSeparator && !collected.empty());
        }
        for (auto& literal : literals) literal.first = collected.size() - literal.first;
        consumed_from = start;
        if (text_before_numerator) {
          frac->integer_digits = std::move(collected);
          frac->integer_literals = std::move(literals);
          frac->grouping = grouping;
          frac->separator = std::move(between);
        } else {
          collected.insert(collected.end(), frac->numerator_digits.begin(), frac->numerator_digits.end());
          frac->numerator_digits = std::move(collected);
        }
      }
    }
    list.truncate(consumed_from);
    FormatPart p = make_part(PK::Fraction);
    p.fraction = std::move(frac);
    list.push(std::move(p));
    return next;
  }

  static std::vector<FormatPart> recognise_sub_seconds(std::vector<FormatPart> in) {
    std::vector<FormatPart> out;
    out.reserve(in.size());
    bool time_seen = false;
    for (size_t i = 0; i < in.size(); ++i) {
      if (time_seen && in[i].kind == PK::DecimalPoint) {
        size_t z = i + 1;
        while (z < in.size() && in[z].kind == PK::Digit && in[z].digit == DigitPlaceholder::Zero) ++z;
        if (z > i + 1) {
          const size_t n = z - i - 1;
          out.push_back(literal_part("."));
          out.push_back(date_part(DateCode::SubSecond, static_cast<uint8_t>(n > 255 ? 255 : n)));
          i = z - 1;
          continue;
        }
      }
      const PK k = in[i].kind;
      if (k == PK::DatePart || k == PK::AmPm || k == PK::Elapsed) time_seen = true;
      out.push_back(std::move(in[i]));
    }
    return out;
  }

  static void summarise(FormatSection& sec) {
    bool has_date = false, has_digit = false;
    std::optional<SectionKind> last_fraction_or_text;
    for (const FormatPart& p : sec.parts) {
      switch (p.kind) {
        case PK::AmPm: sec.has_am_pm = true; has_date = true; break;
        case PK::Elapsed: sec.has_elapsed = true; has_date = true; break;
        case PK::Digit:
        case PK::DecimalPoint: has_digit = true; break;
        case PK::Fraction: last_fraction_or_text = SectionKind::Fraction; break;
        case PK::TextPlaceholder: last_fraction_or_text = SectionKind::Text; break;
        case PK::DatePart: {
          has_date = true;
          uint8_t precision = 0;
          switch (p.date_code) {
            case DateCode::HijriYearLong:
            case DateCode::HijriYearShort: sec.hijri = true; break;
            case DateCode::Hour:
            case DateCode::Hour2: precision = 1; break;
            case DateCode::Minute:
            case DateCode::Minute2: precision = 2; break;
            case DateCode::Second:
            case DateCode::Second2: precision = 3; break;
            case DateCode::SubSecond:
              precision = 4;
              if (!sec.sub_second_digits || *sec.sub_second_digits < p.sub_second_digits) {
                sec.sub_second_digits = p.sub_second_digits;
              }
              break;
            default: break;
          }
          if (precision > sec.time_precision) sec.time_precision = precision;
          break;
        }
        default: break;
      }
    }
    if (last_fraction_or_text) {
      sec.kind = *last_fraction_or_text;
    } else if (has_date) {
      sec.kind = SectionKind::DateTime;
    } else if (has_digit) {
      sec.kind = SectionKind::Number;
    } else {
      sec.kind = SectionKind::Literal;
    }
  }

#undef NUMORA_ADVANCE

  FormatLexer lexer_;
  std::string_view code_;
  FormatToken cur_;
};

}  // namespace

tabvell::Result<ParsedFormat, FormatParseError> parse_format_code(std::string_view code) {
  if (code.empty()) return Err(FormatParseError{FormatParseError::Kind::EmptyFormat, 0, 0});
  return Parser(code).parse();
}

}  // namespace numora
