"""xlrd's shared string table of XLS files, as the string-table tests compare
it with ours: for each file given, a line "file\tcount" and then one line per
string "index\tstring\truns" (runs as first:font, strings escaped as in the
fixtures' TSV files). A file xlrd cannot open gives "file\terror\tmessage".
Exit status 77 when xlrd is missing."""
import os
import sys

try:
    import xlrd
except ImportError:
    sys.exit(77)


def esc(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


for path in sys.argv[1:]:
    name = path.rsplit("/", 1)[-1]
    try:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=True, logfile=open(os.devnull, "w"))
    except Exception as e:
        print("%s\terror\t%s" % (name, esc(str(e))))
        continue
    strings = book._sharedstrings or []
    runs = getattr(book, "_rich_text_runlist_map", {}) or {}
    print("%s\t%d" % (name, len(strings)))
    for i, s in enumerate(strings):
        print("%d\t%s\t%s" % (i, esc(s), " ".join("%d:%d" % r for r in runs.get(i, []))))
