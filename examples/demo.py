"""tabvell demo: build a workbook with values and formulas, calculate it and
print what came out."""

import tabvell

print(tabvell.__doc__.splitlines()[0])
print()

wb = tabvell.Workbook()
sheet = wb.get_sheet(0)
items = [("Apples", 3, 0.5), ("Pears", 2, 0.75), ("Plums", 12, 0.2)]
sheet.set_cell("A1", "Item")
sheet.set_cell("B1", "Count")
sheet.set_cell("C1", "Price")
sheet.set_cell("D1", "Total")
for row, (name, count, price) in enumerate(items, start=2):
    sheet.set_cell(f"A{row}", name)
    sheet.set_cell(f"B{row}", count)
    sheet.set_cell(f"C{row}", price)
    sheet.set_formula(f"D{row}", f"=B{row}*C{row}")
last = len(items) + 1
sheet.set_cell(f"A{last + 1}", "Sum")
sheet.set_formula(f"D{last + 1}", f"=SUM(D2:D{last})")
wb.define_name("TaxRate", "0.2")
sheet.set_cell(f"A{last + 2}", "With tax")
sheet.set_formula(f"D{last + 2}", f"=D{last + 1}*(1+TaxRate)")

print(wb, wb.sheet_names, "used range", sheet.used_range)
print(wb.calculate())
print(sheet.get_formula_at(last + 1, 3), "=", sheet.get_calculated_value(f"D{last + 2}").as_number())


def show(value):
    if value is None:
        return ""
    return f"{value.as_number():.2f}" if value.is_number else str(value)


for row in range(1, last + 3):
    print("  ".join(f"{show(sheet.get_calculated_value(f'{col}{row}')):>8}" for col in "ABCD"))

# The module docstring's example, as written there.
wb = tabvell.Workbook()
sheet = wb.get_sheet(0)
sheet.set_cell("A1", 10)
sheet.set_formula("A2", "=A1*2")
wb.calculate()
print(sheet.get_calculated_value("A2").as_number())
