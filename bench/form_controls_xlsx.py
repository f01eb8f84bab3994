"""Form controls: a sheet of 2,000 controls (check boxes, option buttons in
group boxes, list boxes, drop-downs, spinners, scroll bars, buttons and
labels, every linked one with its cell), built by tabvell and saved, then
opened and saved again; against copying the same package through the zip
layer twice (read every entry, write it, read it back), the cost the
drawing layer must stay under, in the same run.

    python bench/form_controls_xlsx.py [--controls N]"""

import argparse
import os
import sys
import tempfile
import time
import zipfile


def best_time(fn, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def build(tabvell, controls):
    from tabvell import Drawing, DrawingAnchor, FormControl

    wb = tabvell.Workbook()
    ws = wb.get_sheet(0)
    kinds = [
        lambda i: FormControl.checkbox(f"Check {i}", state="checked" if i % 3 else "unchecked", cell_link=f"Z{i + 1}"),
        lambda i: FormControl.option_button(f"Option {i}", cell_link=f"Z{i + 1}"),
        lambda i: FormControl.list_box(input_range="$Y$1:$Y$10", cell_link=f"Z{i + 1}", selected=[i % 10]),
        lambda i: FormControl.dropdown(input_range="$Y$1:$Y$10", cell_link=f"Z{i + 1}", selected=i % 10),
        lambda i: FormControl.spinner(value=i % 100, min=0, max=100, cell_link=f"Z{i + 1}"),
        lambda i: FormControl.scrollbar(value=i % 100, min=0, max=100, page=10, cell_link=f"Z{i + 1}"),
        lambda i: FormControl.button(f"Run {i}", macro_name="Module1.Run"),
        lambda i: FormControl.label(f"Label {i}"),
    ]
    for i in range(10):
        ws.set_cell(f"Y{i + 1}", f"item {i}")
    for i in range(controls):
        row, col = (i // 8) * 2, (i % 8) * 3
        ws.add_drawing(Drawing(kinds[i % len(kinds)](i), anchor=DrawingAnchor.two_cell(row, col, row + 1, col + 2)))
    return wb


def zip_twice(path, out):
    for _ in range(2):
        with zipfile.ZipFile(path) as src, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
            for info in src.infolist():
                dst.writestr(info, src.read(info))
        path, out = out, path + ".copy"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--controls", type=int, default=2000)
    args = parser.parse_args()
    import tabvell

    with tempfile.TemporaryDirectory() as tmp:
        path, out = os.path.join(tmp, "controls.xlsx"), os.path.join(tmp, "out.xlsx")
        wb = build(tabvell, args.controls)
        t_save_built = best_time(lambda: wb.save(path))
        back = tabvell.Workbook.open(path)
        assert back.get_sheet(0).form_control_count == args.controls
        t_open = best_time(lambda: tabvell.Workbook.open(path))
        t_save = best_time(lambda: back.save(out))
        t_zip = best_time(lambda: zip_twice(path, os.path.join(tmp, "copy.xlsx")))
        size = os.path.getsize(path)
        per = 1e6 / args.controls
        print(f"{args.controls:,} controls, package {size / 1e6:.1f} MB")
        print(f"tabvell save (built): {t_save_built * 1e3:.0f} ms ({t_save_built * per:.1f} us/control)")
        print(f"tabvell open: {t_open * 1e3:.0f} ms ({t_open * per:.1f} us/control)")
        print(f"tabvell save (read back): {t_save * 1e3:.0f} ms ({t_save * per:.1f} us/control)")
        print(f"zip copy twice (zipfile, same package): {t_zip * 1e3:.0f} ms; "
              f"open/zip {t_open / t_zip:.2f}x, save/zip {t_save / t_zip:.2f}x (goal: at most 1x)")


if __name__ == "__main__":
    sys.exit(main())
