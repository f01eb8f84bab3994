/*
 * Walks the formula texts a worksheet holds and hands each to a callback, with a flag that is true
 * for cell formulas and false for the rest. Cells come first, then data validations, form controls
 * in the drawings, and conditional formats.
 */
#include "bridge/formula_texts.h"

#include "base/overloaded.h"
#include "core/conditional_format.h"
#include "core/data_validation.h"
#include "core/drawing/sheet_drawings.h"

namespace tabvell::bridge {

void for_each_cell_formula_text(const core::Worksheet& sheet, const std::function<void(std::string_view)>& visit) {
  const core::FormulaText* last = nullptr;
  sheet.formula_cells_iter([&](std::uint32_t, std::uint16_t, const core::Formula& f) {
    // Neighbouring cells that share one stored text are visited once. Only the previous text is
    // remembered, so a text that returns after a different one is visited again. `last` points
    // into the sheet, which must therefore stay unchanged during the walk.
    if (last && f.text.same_storage(*last)) return;
    last = &f.text;
    visit(f.text);
  });
}

void for_each_formula_text(const core::Worksheet& sheet, const std::function<void(std::string_view, bool)>& visit) {
  for_each_cell_formula_text(sheet, [&](std::string_view text) { visit(text, true); });
  for (const core::DataValidation& dv : sheet.data_validations()) {
    // These three are passed on even when empty, so the callback must accept an empty text.
    for (const std::string* t : {&dv.value1, &dv.list_source, &dv.formula}) visit(*t, false);
    if (dv.value2) visit(*dv.value2, false);
  }
  // Held in a std::function so that the lambda can call itself for the children of a group, to any
  // depth.
  std::function<void(const std::vector<core::Drawing>&)> controls = [&](const std::vector<core::Drawing>& list) {
    for (const core::Drawing& d : list) {
      std::visit(Overloaded{
                     [&](const core::Box<core::FormControl>& c) {
                       if (auto link = core::form_control_cell_link(*c)) visit(*link, false);
                       if (const auto* l = std::get_if<core::ListBoxControl>(&c->kind); l && l->input_range) {
                         visit(*l->input_range, false);
                       }
                       if (const auto* l = std::get_if<core::DropdownControl>(&c->kind); l && l->input_range) {
                         visit(*l->input_range, false);
                       }
                     },
                     [&](const core::Box<core::DrawingGroup>& g) { controls(g->children); },
                     // The other kinds hold no formula text in the sheet's model.
                     [](const core::Box<core::EmbeddedImage>&) {},
                     [](const core::ChartBox&) {},
                     [](const core::ChartExBox&) {},
                     [](const core::Box<core::Shape>&) {},
                     [](const core::DrawingComment&) {},
                     [](const core::RawDrawing&) {},
                 },
                 d.payload);
    }
  };
  controls(sheet.drawings().items());
  for (const core::ConditionalFormatRule& rule : sheet.conditional_formats()) {
    if (const auto* c = std::get_if<core::CfCellIs>(&rule.rule)) {
      visit(c->formula1, false);
      if (c->formula2) visit(*c->formula2, false);
    } else if (const auto* x = std::get_if<core::CfExpression>(&rule.rule)) {
      visit(x->formula, false);
    } else if (const auto* scale = std::get_if<core::CfColorScale>(&rule.rule)) {
      for (const core::ColorScalePoint& p : scale->points) {
        // A threshold's value is formula text only when its type is Formula; for other types it is
        // skipped.
        if (p.cfvo_type == core::CfvoType::Formula && p.value) visit(*p.value, false);
      }
    } else if (const auto* bar = std::get_if<core::CfDataBar>(&rule.rule)) {
      for (const core::CfValueObject* v : {&bar->min, &bar->max}) {
        if (v->cfvo_type == core::CfvoType::Formula && v->value) visit(*v->value, false);
      }
    } else if (const auto* icons = std::get_if<core::CfIconSet>(&rule.rule)) {
      for (const core::CfValueObject& v : icons->values) {
        if (v.cfvo_type == core::CfvoType::Formula && v.value) visit(*v.value, false);
      }
    }
    // Visited for every kind of rule, in addition to the texts above, so one rule can lead to
    // several calls.
    if (rule.stated_formula) visit(*rule.stated_formula, false);
  }
}

}  // namespace tabvell::bridge
