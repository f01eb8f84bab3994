"""Saving many drawings: one sheet of 10,000, 40,000 and 100,000 small
pictures, each in its own two-cell anchor (one drawing relationship each).
Timed in the same run: tabvell's XLSX and XLSB saves of the workbook built in
memory, against xlsxwriter writing the same pictures to XLSX. What matters is
the growth: a save whose time grows faster than the count (a look-up over the
relationships already written, per relationship) shows as a per-picture cost
that climbs from row to row, where xlsxwriter's stays flat.

    python bench/anchor_count_xlsx.py [--counts 10000,40000,100000]"""

import argparse
import io
import os
import struct
import sys
import tempfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import best_time  # noqa: E402


def one_pixel_png():
    # xlsxwriter reads the size from the header, so the picture is a real one.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x00")) +
            chunk(b"IEND", b""))


PNG = one_pixel_png()


def tabvell_book(count):
    from tabvell import Drawing, DrawingAnchor, EmbeddedImage, Workbook
    wb = Workbook()
    sheet = wb.get_sheet(0)
    for i in range(count):
        col, row = i % 1000, i // 1000
        sheet.add_drawing(Drawing(EmbeddedImage(PNG, "png", width_emu=9525, height_emu=9525),
                                  anchor=DrawingAnchor.two_cell(col, row, col + 1, row + 1)))
    return wb


def xlsxwriter_save(path, count):
    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet()
    for i in range(count):
        ws.insert_image(i // 1000, i % 1000, f"p{i}.png", {"image_data": io.BytesIO(PNG)})
    wb.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--counts", default="10000,40000,100000")
    args = parser.parse_args()
    counts = [int(c) for c in args.counts.split(",")]
    print(f"{'pictures':>9} {'xlsx s':>8} {'us/pic':>7} {'xlsb s':>8} {'us/pic':>7} {'xlsxwriter s':>13} {'us/pic':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        for count in counts:
            wb = tabvell_book(count)
            runs = 3 if count <= 40_000 else 1
            xlsx = best_time(lambda: wb.save(os.path.join(tmp, "t.xlsx")), runs)
            xlsb = best_time(lambda: wb.save(os.path.join(tmp, "t.xlsb")), runs)
            peer = best_time(lambda: xlsxwriter_save(os.path.join(tmp, "p.xlsx"), count), 1)
            per = 1e6 / count
            print(f"{count:>9} {xlsx:>8.2f} {xlsx * per:>7.1f} {xlsb:>8.2f} {xlsb * per:>7.1f} "
                  f"{peer:>13.2f} {peer * per:>7.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
