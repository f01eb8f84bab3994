/*
 * Runs the text kernels on already evaluated argument values, so tests can call them by name. A
 * call looks its name up in a table built once, and the adapter found there converts the arguments
 * through the shared readers, calls the kernel and wraps its result as a FormulaValue. Readers
 * return a Result, and READ turns a failed one into the adapter's own result, so the order of the
 * reads decides which of several errors is reported. Adapters that test a.size() tell an omitted
 * argument from one present but Empty; the others see both as Empty.
 */
#include "text_adapters.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "formula/functions/args.h"
#include "formula/functions/bahttext.h"
#include "formula/functions/numbers_as_text.h"
#include "formula/functions/text_functions.h"
#include "formula/functions/text_split.h"

namespace tabvell::formula::functions::testing {
namespace {

using Args = std::vector<FormulaValue>;
template <class T>
using Read = Result<T, CellError>;

FormulaValue err(CellError e) { return FormulaValue::error(e); }

// A position past the end reads as Empty. The static gives the returned reference something that
// outlives the call.
const FormulaValue& arg(const Args& a, std::size_t i) {
  static const FormulaValue empty;
  return i < a.size() ? a[i] : empty;
}

// text: an Error passes, an Array is #VALUE!, else the text form.
Read<std::string> text(const FormulaValue& v) {
  if (v.is_error()) return Err(v.as_error());
  if (v.is_array()) return Err(CellError::Value);
  return text_form(v);
}

// integer: number_argument, truncated and saturated.
Read<std::int64_t> integer(const FormulaValue& v) {
  auto n = number_argument(v, 0.0);
  if (!n) return Err(n.error());
  return saturating_int64(*n);
}

// number: number_argument with Empty as `empty`.
Read<double> number(const FormulaValue& v, double empty = 0.0) {
  auto n = number_argument(v, empty);
  if (!n) return Err(n.error());
  return *n;
}

Read<bool> truth(const FormulaValue& v) {
  if (v.is_error()) return Err(v.as_error());
  if (v.is_array()) return Err(CellError::Value);
  const auto b = value_to_bool(v);
  if (!b) return Err(CellError::Value);
  return *b;
}

// match_mode: 0 or 1.
Read<bool> mode(const FormulaValue& v) {
  auto m = integer(v);
  if (!m) return Err(m.error());
  if (*m != 0 && *m != 1) return Err(CellError::Value);
  return *m == 1;
}

// The texts of CONCAT and TEXTJOIN: arrays walked row by row; the first
// Error decides.
Read<std::vector<std::string>> collect(const Args& a, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < a.size(); ++i) {
    std::optional<CellError> e;
    // Once an error is held, the remaining elements of the same array are passed over; later
    // arguments are not visited. Empty elements are kept as pieces, since leaving them out is
    // TEXTJOIN's choice, not this reader's.
    auto take = [&](const FormulaValue& x) {
      if (e) return;
      if (x.is_error()) {
        e = x.as_error();
      } else {
        out.push_back(text_form(x));
      }
    };
    if (a[i].is_array()) {
      for (const auto& x : a[i].as_array().values()) take(x);
    } else {
      take(a[i]);
    }
    if (e) return Err(*e);
  }
  return out;
}

// The views point into the given strings, so the vector must stay alive and unchanged while they
// are used. Callers keep it in a named local until the kernel returns.
std::vector<std::string_view> views(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The two overloads end an adapter: a kernel's success becomes a value and its failure the
// matching error value.
FormulaValue of(const TextResult& r) {
  return r ? FormulaValue::string(*r) : err(r.error());
}
FormulaValue of(const NumberResult& r) { return r ? FormulaValue::number(*r) : err(r.error()); }

// Expands to several statements with a return from the enclosing function or lambda, so it needs a
// braced block and a name not yet used there. Optional arguments are therefore read in an inner
// block and copied to a variable declared outside it.
#define READ(var, expr)                           \
  auto var##_read = (expr);                       \
  if (!var##_read) return err(var##_read.error()); \
  auto var = std::move(var##_read).value()

using Adapter = std::function<FormulaValue(const Args&)>;

FormulaValue cut(bool before, const Args& a) {
  READ(t, text(arg(a, 0)));
  READ(d, text(arg(a, 1)));
  // An omitted instance is 1, but one present and Empty goes through integer and becomes 0.
  std::int64_t k = 1;
  if (a.size() > 2) {
    READ(n, integer(a[2]));
    k = n;
  }
  bool ignore_case = false, match_end = false;
  if (a.size() > 3) {
    READ(m, mode(a[3]));
    ignore_case = m;
  }
  if (a.size() > 4) {
    READ(e, truth(a[4]));
    match_end = e;
  }
  auto r = before ? text_before(t, d, k, ignore_case, match_end)
                  : text_after(t, d, k, ignore_case, match_end);
  if (!r) return err(r.error());
  // The Result wraps an optional: a failed Result is an error, an empty optional means no match.
  // Only then is the sixth argument looked at, and it is returned as it stands, so a number stays
  // a number and an error there stays unnoticed when a match exists.
  if (!*r) return a.size() > 5 ? a[5] : err(CellError::Na);
  return FormulaValue::string(**r);
}

FormulaValue split_adapter(const Args& a) {
  READ(t, text(arg(a, 0)));
  READ(col, text(arg(a, 1)));
  std::optional<std::string> row;
  // An Empty row delimiter counts as omitted and means no splitting into rows, and an Empty
  // ignore_empty below stays false. In cut, by contrast, an Empty match_end is handed to truth.
  if (a.size() > 2 && !a[2].is_empty()) {
    READ(r, text(a[2]));
    row = r;
  }
  bool ignore_empty = false, ignore_case = false;
  if (a.size() > 3 && !a[3].is_empty()) {
    READ(e, truth(a[3]));
    ignore_empty = e;
  }
  if (a.size() > 4) {
    READ(m, mode(a[4]));
    ignore_case = m;
  }
  // The padding value is not converted, so an error or Empty given here lands in the cells. With
  // width 2, a row holding one piece gets one pad, which keeps the array rectangular.
  const FormulaValue pad = a.size() > 5 ? a[5] : err(CellError::Na);
  auto r = text_split(t, col, row ? std::optional<std::string_view>(*row) : std::nullopt,
                      ignore_empty, ignore_case);
  if (!r) return err(r.error());
  std::vector<std::vector<FormulaValue>> rows;
  for (const auto& pieces : r->rows) {
    std::vector<FormulaValue> out;
    for (const auto& p : pieces) out.push_back(FormulaValue::string(p));
    while (out.size() < r->width) out.push_back(pad);
    rows.push_back(std::move(out));
  }
  return FormulaValue::array(std::move(rows));
}

// The initialiser runs on the first call only, and later calls share the same map. std::less<>
// lets find take a string_view without building a string.
const std::map<std::string, Adapter, std::less<>>& adapters() {
  static const std::map<std::string, Adapter, std::less<>> table = [] {
    std::map<std::string, Adapter, std::less<>> m;
    // For kernels that take one text and cannot fail, so the only error comes from reading the
    // argument.
    auto one_text = [](auto kernel) {
      return [kernel](const Args& a) -> FormulaValue {
        READ(t, text(arg(a, 0)));
        return FormulaValue::string(kernel(t));
      };
    };
    // The chained assignment stores the same adapter under both names, so the B variants count
    // characters, not bytes.
    m["LEN"] = m["LENB"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      return FormulaValue::number(len(t));
    };
    m["LEFT"] = m["LEFTB"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      // LEFT with no count takes 1 character; with an Empty count it passes 0.
      std::int64_t n = 1;
      if (a.size() > 1) {
        READ(c, integer(a[1]));
        n = c;
      }
      return of(left(t, n));
    };
    m["RIGHT"] = m["RIGHTB"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      std::int64_t n = 1;
      if (a.size() > 1) {
        READ(c, integer(a[1]));
        n = c;
      }
      return of(right(t, n));
    };
    m["MID"] = m["MIDB"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      READ(s, integer(arg(a, 1)));
      READ(n, integer(arg(a, 2)));
      return of(mid(t, s, n));
    };
    m["LOWER"] = one_text([](std::string_view t) { return lower(t); });
    m["UPPER"] = one_text([](std::string_view t) { return upper(t); });
    m["PROPER"] = one_text([](std::string_view t) { return proper(t); });
    m["TRIM"] = one_text([](std::string_view t) { return trim(t); });
    m["CLEAN"] = one_text([](std::string_view t) { return clean(t); });
    m["ASC"] = one_text([](std::string_view t) { return asc(t); });
    m["JIS"] = m["DBCS"] = one_text([](std::string_view t) { return jis(t); });
    m["EXACT"] = [](const Args& a) {
      READ(x, text(arg(a, 0)));
      READ(y, text(arg(a, 1)));
      return FormulaValue::boolean(exact(x, y));
    };
    m["REPT"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      // The count stays a double, so the kernel itself judges values such as 1e300 or NaN instead
      // of a saturated integer.
      READ(n, number(arg(a, 1)));
      return of(rept(t, n));
    };
    m["CHAR"] = [](const Args& a) {
      READ(n, number(arg(a, 0)));
      return of(char_of_code(n));
    };
    m["UNICHAR"] = [](const Args& a) {
      READ(n, number(arg(a, 0)));
      return of(unichar(n));
    };
    m["CODE"] = m["UNICODE"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      return of(code(t));
    };
    m["T"] = [](const Args& a) {
      const FormulaValue& v = arg(a, 0);
      // Numbers, booleans, Empty and arrays all give an empty text.
      return v.is_string() || v.is_error() ? v : FormulaValue::string("");
    };
    m["PHONETIC"] = [](const Args& a) {
      const FormulaValue& v = arg(a, 0);
      return v.is_error() ? v : FormulaValue::string("");
    };
    // Both names flatten arrays here, whereas the evaluator lifts CONCATENATE over ranges.
    m["CONCAT"] = m["CONCATENATE"] = [](const Args& a) {
      READ(texts, collect(a, 0));
      const auto v = views(texts);
      return of(concat(v));
    };
    m["TEXTJOIN"] = [](const Args& a) {
      // Delimiter and flag are read before the pieces, so their errors win over one among the
      // texts. An array of delimiters is #VALUE! here, though the evaluator uses them in turn.
      READ(d, text(arg(a, 0)));
      READ(ignore, truth(arg(a, 1)));
      READ(texts, collect(a, 2));
      const auto v = views(texts);
      return of(textjoin(d, ignore, v));
    };
    // The flag picks the kernel; the search one also understands wildcards.
    auto finder = [](bool case_blind) {
      return [case_blind](const Args& a) -> FormulaValue {
        READ(f, text(arg(a, 0)));
        READ(w, text(arg(a, 1)));
        std::optional<double> start;
        if (a.size() > 2) {
          READ(s, number(a[2], 1.0));
          start = s;
        }
        return of(case_blind ? text_search(f, w, start) : text_find(f, w, start));
      };
    };
    m["FIND"] = m["FINDB"] = finder(false);
    m["SEARCH"] = m["SEARCHB"] = finder(true);
    m["SUBSTITUTE"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      READ(o, text(arg(a, 1)));
      READ(n, text(arg(a, 2)));
      std::optional<double> instance;
      if (a.size() > 3) {
        // Omitted and Empty both leave the instance unset, which replaces every occurrence; 2
        // replaces just the second.
        if (!a[3].is_empty()) {
          READ(k, number(a[3]));
          instance = k;
        }
      }
      return of(substitute(t, o, n, instance));
    };
    m["REPLACE"] = m["REPLACEB"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      READ(s, integer(arg(a, 1)));
      READ(n, integer(arg(a, 2)));
      READ(r, text(arg(a, 3)));
      return of(text_replace(t, s, n, r));
    };
    m["FIXED"] = [](const Args& a) {
      READ(x, number(arg(a, 0)));
      std::int64_t d = 2;
      if (a.size() > 1) {
        READ(dd, integer(a[1]));
        d = dd;
      }
      bool no_commas = false;
      if (a.size() > 2) {
        READ(b, truth(a[2]));
        no_commas = b;
      }
      return of(fixed(x, d, no_commas));
    };
    m["DOLLAR"] = [](const Args& a) {
      READ(x, number(arg(a, 0)));
      std::int64_t d = 2;
      if (a.size() > 1) {
        READ(dd, integer(a[1]));
        d = dd;
      }
      return of(dollar(x, d));
    };
    m["VALUE"] = [](const Args& a) {
      const FormulaValue& v = arg(a, 0);
      // Numbers are returned untouched, because a trip through text_form would cut them to 15
      // significant digits.
      if (v.is_number() || v.is_error()) return v;
      if (v.is_array()) return err(CellError::Value);
      return of(value(text_form(v)));
    };
    m["NUMBERVALUE"] = [](const Args& a) {
      READ(t, text(arg(a, 0)));
      // The defaults hold only for omitted separators; an Empty one is replaced by its own text
      // form.
      std::string dec = ".", group = ",";
      if (a.size() > 1) {
        READ(d, text(a[1]));
        dec = d;
      }
      if (a.size() > 2) {
        READ(g, text(a[2]));
        group = g;
      }
      return of(numbervalue(t, dec, group));
    };
    m["TEXT"] = [](const Args& a) {
      const FormulaValue& v = arg(a, 0);
      if (v.is_array()) return err(CellError::Value);
      // The value's error is returned before the format is read, so #N/A with a #DIV/0! format
      // gives #N/A.
      if (v.is_error()) return v;
      READ(code, text(arg(a, 1)));
      const auto n = number_argument(v, 0.0);
      // A failed number reading is not reported but selects text formatting. as_string relies on
      // arrays and errors having returned above and on the value left being a string.
      if (!n) return FormulaValue::string(text_of_text(v.as_string(), code));
      return of(text_of_number(*n, code));
    };
    m["BAHTTEXT"] = [](const Args& a) {
      READ(x, number(arg(a, 0)));
      return FormulaValue::string(bahttext(x));
    };
    m["TEXTBEFORE"] = [](const Args& a) { return cut(true, a); };
    m["TEXTAFTER"] = [](const Args& a) { return cut(false, a); };
    m["TEXTSPLIT"] = split_adapter;
    return m;
  }();
  return table;
}

}  // namespace

std::string text_form(const FormulaValue& v) {
  if (v.is_number()) return number_to_general_text(v.as_number());
  return value_to_text(v);
}

std::optional<FormulaValue> call_text_function(std::string_view name, const Args& args) {
  const auto& table = adapters();
  const auto it = table.find(name);
  // No adapter is told apart from a failing function: the first is nullopt, the second a
  // FormulaValue holding an error. The match is exact, so "len" finds nothing.
  if (it == table.end()) return std::nullopt;
  return it->second(args);
}

}  // namespace tabvell::formula::functions::testing
