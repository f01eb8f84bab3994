"""tabvell demo: build a workbook with values, styles and formulas, calculate
it, save it as XLSX and as CSV, open both files again and print what came
back."""

import os
import tempfile

import tabvell

print(tabvell.__doc__.splitlines()[0])
print()

wb = tabvell.Workbook()
sheet = wb.get_sheet(0)
items = [("Apples", 3, 0.5), ("Pears", 2, 0.75), ("Plums", 12, 0.2)]
for col, title in zip("ABCD", ("Item", "Count", "Price", "Total")):
    sheet.set_cell(f"{col}1", title)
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

# Styles: a bold header on a coloured fill, money formats, a wider column.
red = tabvell.Color("rgb", r=192, g=0, b=0)
sheet.set_range_style("A1:D1", {"font": {"bold": True, "color": red},
                                "fill": {"fill_type": "solid", "color": tabvell.Color("rgb", r=255, g=242, b=204)}})
sheet.set_range_style(f"C2:D{last + 2}", {"number_format": {"format_string": "#,##0.00"}})
sheet.set_column_width(0, 14)

print(wb, wb.sheet_names, "used range", sheet.used_range)
print(wb.calculate())
print(sheet.get_formula_at(last + 1, 3), "=", sheet.get_calculated_value(f"D{last + 2}").as_number())


def show(value):
    if value is None or value.is_empty:
        return ""
    return f"{value.as_number():.2f}" if value.is_number else str(value.to_python())


def print_sheet(s, rows):
    for row in range(1, rows + 1):
        print("  ".join(f"{show(s.get_calculated_value(f'{col}{row}')):>9}" for col in "ABCD"))


print_sheet(sheet, last + 2)

with tempfile.TemporaryDirectory() as folder:
    xlsx = os.path.join(folder, "demo.xlsx")
    csv = os.path.join(folder, "demo.csv")
    wb.save(xlsx)
    wb.save(csv)
    print()
    print(f"saved {os.path.basename(xlsx)} ({os.path.getsize(xlsx):,} bytes) and "
          f"{os.path.basename(csv)} ({os.path.getsize(csv):,} bytes)")

    back = tabvell.Workbook.open(xlsx)
    s = back.get_sheet(0)
    print()
    print("XLSX opened again:", back, back.sheet_names, "names", [n.name for n in back.named_ranges])
    print("  D2 formula", s.get_formula_at(1, 3), "cached", s.get_calculated_value("D2").as_number(),
          "shown as", repr(s.get_formatted_value("D2")))
    print("  A1 style: bold", s.get_cell_style("A1").font.bold, "fill", s.get_cell_style("A1").fill.color.hex)
    print_sheet(s, last + 2)
    back.get_sheet(0).set_cell("B2", 30)
    back.calculate()
    print("  after B2 = 30:", back.get_sheet(0).get_calculated_value(f"D{last + 2}").as_number())

    from_csv = tabvell.Workbook.open(csv)
    print()
    print("CSV opened again:", from_csv, from_csv.sheet_names)
    print_sheet(from_csv.get_sheet(0), last + 2)
    print("CSV text:")
    print(from_csv.save_csv_string().replace("\r\n", "\n"), end="")

# The module docstring's example, as written there.
wb = tabvell.Workbook()
sheet = wb.get_sheet(0)
sheet.set_cell("A1", 10)
sheet.set_formula("A2", "=A1*2")
wb.calculate()
print(sheet.get_calculated_value("A2").as_number())
