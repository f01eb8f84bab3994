// A stand-in for the calculation engine, for tests of the Python layer only.
// Every formula "=NAME(a, b, ...)" of the requested sheets is answered by a
// Python callback, called from a pool of worker threads:
//   WS(url)                 -> web_service_fn(url)
//   RTD(prog, server, t...) -> rtd_fn(prog, server, [t...])
//   IMG(src, alt, sizing[, w, h]) -> an IMAGE record for the cell, value src
//   anything else           -> external_fn("Book2.xlsx", NAME, [a, b, ...])
// An answer is written as the formula's value; no answer writes #N/A. The
// arguments are the raw texts between the commas (no evaluation).
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/calculation_image.h"
#include "python/calculation_engine.h"

namespace tabvell::py {
namespace {

struct Job {
  std::size_t sheet;
  std::uint32_t row;
  std::uint16_t col;
  std::string text;
  core::CellValue result;
  std::optional<core::CalculationImage> image;
};

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

core::CellValue answer(const calc::CalculationOptions& request, const std::string& text,
                       std::optional<core::CalculationImage>& image) {
  std::string_view body(text);
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  std::size_t open = body.find('(');
  std::string name = trim(body.substr(0, open));
  std::vector<std::string> args;
  if (open != std::string_view::npos) {
    std::string_view inner = body.substr(open + 1);
    if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    while (!inner.empty()) {
      std::size_t comma = inner.find(',');
      args.push_back(trim(inner.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
  }
  const core::CellValue none = core::CellValue::error(core::CellError::Na);
  if (name == "IMG" && args.size() >= 3) {
    core::CalculationImage record;
    record.source = args[0];
    record.alt_text = args[1];
    record.sizing = static_cast<core::ImageSizing>(std::stoi(args[2]) & 3);
    if (args.size() >= 5) {
      record.width = std::stod(args[3]);
      record.height = std::stod(args[4]);
    }
    image = record;
    return core::text_from_str(args[0]);
  }
  if (name == "WS") {
    if (!request.web_service_fn || args.empty()) return none;
    auto text_answer = request.web_service_fn(args[0]);
    return text_answer ? core::text_from_str(*text_answer) : none;
  }
  if (name == "RTD") {
    if (!request.rtd_fn || args.size() < 2) return none;
    auto text_answer = request.rtd_fn(args[0], args[1], std::span<const std::string>(args).subspan(2));
    return text_answer ? core::text_from_str(*text_answer) : none;
  }
  if (!request.external_fn) return none;
  auto value = request.external_fn("Book2.xlsx", name, args);
  if (!value) return none;
  if (value->is_number()) return core::CellValue::number(value->as_number());
  if (value->is_boolean()) return core::CellValue::boolean(value->as_boolean());
  if (value->is_string()) return core::text_from_str(value->as_string());
  return none;
}

}  // namespace

// The options of the last request without its callbacks (whether each was
// given), for tests of the argument packing.
calc::CalculationOptions last_request;
bool last_had_callback[3] = {false, false, false};

Result<calc::CalculationStats, calc::CalcError> run_calculation(core::Workbook& workbook,
                                                               const calc::CalculationOptions& request) {
  last_request = request;
  last_request.web_service_fn = nullptr;
  last_request.rtd_fn = nullptr;
  last_request.external_fn = nullptr;
  last_had_callback[0] = static_cast<bool>(request.web_service_fn);
  last_had_callback[1] = static_cast<bool>(request.rtd_fn);
  last_had_callback[2] = static_cast<bool>(request.external_fn);
  // An engine's refusal, on request: it becomes the caller's RuntimeError.
  if (request.max_iterations == 0) {
    return Err(calc::CalcError{calc::CalcError::Kind::Core, "the stand-in engine refuses max_iterations=0"});
  }
  std::vector<std::size_t> sheets = request.sheets;
  if (sheets.empty()) {
    for (std::size_t i = 0; i < workbook.worksheet_count(); ++i) sheets.push_back(i);
  }
  std::vector<Job> jobs;
  for (std::size_t s : sheets) {
    const core::Worksheet* sheet = workbook.worksheet(s);
    if (sheet == nullptr) {
      return Err(calc::CalcError{calc::CalcError::Kind::Core,
                                 core::CoreError::SheetOutOfBounds(s, workbook.worksheet_count()).display()});
    }
    sheet->formula_cells_iter([&](std::uint32_t row, std::uint16_t col, const core::Formula& f) {
      jobs.push_back({s, row, col, f.text.str(), {}, std::nullopt});
    });
  }
  const std::size_t thread_count = std::clamp<std::size_t>(request.max_threads.value_or(4), 1, 16);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) jobs[i].result = answer(request, jobs[i].text, jobs[i].image);
  };
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < thread_count; ++t) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();

  calc::CalculationStats stats;
  stats.formula_count = jobs.size();
  for (std::size_t s : sheets) workbook.worksheet(s)->clear_calculation_images();
  for (Job& job : jobs) {
    if (job.image) workbook.worksheet(job.sheet)->store_calculation_image(job.row, job.col, *job.image);
    if (job.result.kind() == core::CellValueKind::Error) ++stats.errors;
    (void)workbook.worksheet(job.sheet)->set_formula_result(job.row, job.col, std::move(job.result));
    ++stats.cells_calculated;
  }
  stats.iterations = 1;
  stats.converged = true;
  return stats;
}

}  // namespace tabvell::py
