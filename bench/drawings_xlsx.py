"""Drawings in XLSX: a workbook of 50 sheets with 100 pictures each (5,000
PNG pictures of a few kilobytes, every one different), written by
xlsxwriter. Timed in the same run: tabvell's open of the workbook and its
save, against the plain copy of the same media bytes through a zip layer
(Python's zipfile reading every xl/media entry and writing it deflated into a
new archive), which is the floor any reader and writer of those pictures
pays. The goal is each of load and save under 2x that copy.

    python bench/drawings_xlsx.py [--sheets N] [--pictures N]"""

import argparse
import os
import random
import struct
import sys
import tempfile
import time
import zipfile
import zlib


def png(seed, size=48):
    rng = random.Random(seed)
    rows = []
    for _ in range(size):
        rows.append(b"\x00" + bytes(rng.randrange(256) for _ in range(size * 3)))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def make_book(path, sheets, per_sheet):
    import io

    import xlsxwriter
    wb = xlsxwriter.Workbook(path)
    n = 0
    for s in range(sheets):
        ws = wb.add_worksheet()
        for p in range(per_sheet):
            ws.insert_image(p * 4, 1, f"p{n}.png", {"image_data": io.BytesIO(png(n))})
            n += 1
    wb.close()


def best_of(fn, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def copy_media(src, dst):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for name in zin.namelist():
            if name.startswith("xl/media/"):
                zout.writestr(name, zin.read(name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sheets", type=int, default=50)
    parser.add_argument("--pictures", type=int, default=100)
    args = parser.parse_args()
    import tabvell

    with tempfile.TemporaryDirectory() as tmp:
        book = os.path.join(tmp, "pictures.xlsx")
        make_book(book, args.sheets, args.pictures)
        media_bytes = 0
        with zipfile.ZipFile(book) as z:
            media_bytes = sum(i.file_size for i in z.infolist() if i.filename.startswith("xl/media/"))
        copy = best_of(lambda: copy_media(book, os.path.join(tmp, "copy.zip")))
        holder = {}
        load = best_of(lambda: holder.update(wb=tabvell.Workbook.open(book)))
        wb = holder["wb"]
        save = best_of(lambda: wb.save(os.path.join(tmp, "saved.xlsx")))
        total = args.sheets * args.pictures
        print(f"{total} pictures on {args.sheets} sheets, {media_bytes / 1e6:.1f} MB of media")
        print(f"  media copy through zipfile: {copy * 1000:8.1f} ms")
        print(f"  tabvell load:               {load * 1000:8.1f} ms  ({load / copy:.2f}x the copy, goal < 2x)")
        print(f"  tabvell save:               {save * 1000:8.1f} ms  ({save / copy:.2f}x the copy, goal < 2x)")
        return 0


if __name__ == "__main__":
    sys.exit(main())
