"""Hostile XLS files built in code, small on disk: a compound file holding
one workbook stream, whose globals carry a picture store (the drawing
group's blip store) and one empty worksheet. Used by the hostile input
tests and by the XLS reader's fuzz seeds."""

import struct
import zlib

FREE, END_OF_CHAIN, FAT_SECTOR, NO_STREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def compound_file(name, data):
    """A version 3 compound file (512-byte sectors) holding one stream in
    regular sectors (4,096 bytes or more, so no mini stream is needed)."""
    data = bytes(data)
    assert len(data) >= 4096
    return compound_file_of([data], [("Root Entry", 5, NO_STREAM, NO_STREAM, 1, None, 0),
                                     (name, 2, NO_STREAM, NO_STREAM, NO_STREAM, 0, len(data))])


def compound_file_of(chains, entries):
    """A version 3 compound file of the chains (each in consecutive regular
    sectors) and the directory entries as given: (name, object type, left
    sibling, right sibling, child, the index of the chain it starts at or
    None, size). The entries may name one chain many times or link their
    trees in any shape; entry 0 is the root."""
    starts, sectors = [], 0
    for chain in chains:
        starts.append(sectors)
        sectors += -(-len(chain) // 512)
    directory_sectors = -(-len(entries) // 4)
    used = sectors + directory_sectors
    fat_sectors = 1
    while fat_sectors * 128 < used + fat_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109, "too large for the header's FAT list"
    fat = []
    for chain in chains:
        count = -(-len(chain) // 512)
        fat += [len(fat) + 1 + i for i in range(count - 1)] + [END_OF_CHAIN]
    fat += [sectors + 1 + i for i in range(directory_sectors - 1)] + [END_OF_CHAIN]
    fat += [FAT_SECTOR] * fat_sectors
    fat += [FREE] * (fat_sectors * 128 - len(fat))
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("d0cf11e0a1b11ae1"), bytes(16), 0x3E, 3, 0xFFFE, 9, 6,
                         bytes(6), 0, fat_sectors, sectors, 0, 4096, END_OF_CHAIN, 0, END_OF_CHAIN, 0)
    difat = [used + i for i in range(fat_sectors)] + [FREE] * (109 - fat_sectors)
    header += struct.pack("<109I", *difat)

    def entry(entry_name, kind, left, right, child, chain, size):
        encoded = (entry_name + "\0").encode("utf-16-le")
        start = END_OF_CHAIN if chain is None else starts[chain]
        return struct.pack("<64sHBBIII16sIQQIQ", encoded, len(encoded), kind, 1, left, right, child, bytes(16), 0, 0,
                           0, start, size)

    directory = b"".join(entry(*e) for e in entries)
    directory += bytes(directory_sectors * 512 - len(directory))
    body = b"".join(chain + bytes(-len(chain) % 512) for chain in chains)
    return header + body + directory + struct.pack(f"<{len(fat)}I", *fat)


def large_compound_file(name, data):
    """A version 4 compound file (4,096-byte sectors, so that up to 450 MB
    need no sectors past the header's FAT list) holding one stream."""
    data = bytes(data)
    assert len(data) >= 4096
    size = 4096
    sectors = -(-len(data) // size)
    used = sectors + 1  # the stream, then one directory sector
    fat_sectors = 1
    while fat_sectors * 1024 < used + fat_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    fat = list(range(1, sectors)) + [END_OF_CHAIN, END_OF_CHAIN] + [FAT_SECTOR] * fat_sectors
    fat += [FREE] * (fat_sectors * 1024 - len(fat))
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("d0cf11e0a1b11ae1"), bytes(16), 0x3E, 4, 0xFFFE, 12, 6,
                         bytes(6), 1, fat_sectors, sectors, 0, 4096, END_OF_CHAIN, 0, END_OF_CHAIN, 0)
    header += struct.pack("<109I", *([used + i for i in range(fat_sectors)] + [FREE] * (109 - fat_sectors)))

    def entry(entry_name, kind, child, start, length):
        encoded = (entry_name + "\0").encode("utf-16-le")
        return struct.pack("<64sHBBIII16sIQQIQ", encoded, len(encoded), kind, 1, NO_STREAM, NO_STREAM, child,
                           bytes(16), 0, 0, 0, start, length)

    directory = entry("Root Entry", 5, 1, END_OF_CHAIN, 0) + entry(name, 2, NO_STREAM, 0, len(data))
    directory += bytes(size - len(directory))
    return (header + bytes(size - len(header)) + data + bytes(-len(data) % size) + directory
            + struct.pack(f"<{len(fat)}I", *fat))


def record(kind, body=b""):
    return struct.pack("<HH", kind, len(body)) + body


def long_record(kind, body):
    """A record whose body may pass the 8,224 bytes of one record: the rest
    follows in CONTINUE records."""
    out = record(kind, body[:8224])
    for at in range(8224, len(body), 8224):
        out += record(0x003C, body[at:at + 8224])
    return out


def officeart(kind, body, instance=0, version=0):
    return struct.pack("<HHI", (instance << 4) | version, kind, len(body)) + body


def deflated_emf(declared, stored):
    """A picture store entry (FBSE) of an EMF whose metafile header declares
    `declared` bytes and that holds `stored`, marked as deflated."""
    header = struct.pack("<I16s8sIBB", declared, bytes(16), bytes(8), len(stored), 0x00, 0xFE)
    blip = officeart(0xF01A, bytes(16) + header + stored, instance=0x3D4)
    return officeart(0xF007, struct.pack("<BB16sHIIIBBBB", 2, 2, bytes(16), 0xFF, len(blip), 1, 0, 0, 0, 0, 0) + blip,
                     instance=2, version=2)


def workbook(entries):
    """A workbook stream whose picture store holds the entries, and one empty
    worksheet named Sheet1."""
    store = officeart(0xF001, b"".join(entries), instance=len(entries), version=15)
    group = officeart(0xF000, officeart(0xF006, struct.pack("<IIII", 1025, 2, 1, 1)) + store, version=15)
    bof = lambda kind: record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
    sheet_name = b"Sheet1"
    boundsheet_size = 4 + 8 + len(sheet_name)
    globals_ = bof(0x0005) + long_record(0x00EB, group)
    sheet_at = len(globals_) + boundsheet_size + 4
    globals_ += record(0x0085, struct.pack("<IBBBB", sheet_at, 0, 0, len(sheet_name), 0) + sheet_name) + record(0x000A)
    assert len(globals_) == sheet_at
    stream = globals_ + bof(0x0010) + record(0x000A)
    # A stream of fewer than 4,096 bytes would belong in the mini stream:
    # an unknown record in the globals pads it.
    if len(stream) < 4096:
        return workbook(entries + [officeart(0xF118, bytes(4096 - len(stream)))])
    return stream


def zero_bomb(megabytes):
    """The zlib stream of that many megabytes of zeros (about a thousandth
    of it)."""
    z = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    return b"".join(z.compress(chunk) for _ in range(megabytes)) + z.flush()


def metafile_bombs(pictures=8, megabytes=256):
    """An XLS file of `pictures` metafiles that each declare and truly
    inflate to `megabytes` (about a megabyte on disk per four pictures)."""
    bomb = zero_bomb(megabytes)
    return compound_file("Workbook", workbook([deflated_emf(megabytes << 20, bomb)] * pictures))


def lying_metafiles(pictures=300, megabytes=256):
    """An XLS file of `pictures` metafiles that declare `megabytes` each and
    hold four bytes of deflate data."""
    return compound_file("Workbook", workbook([deflated_emf(megabytes << 20, b"\x78\x9c\x03\x00")] * pictures))


def sheets_workbook(bodies, globals_records=b""):
    """A workbook stream of one worksheet per body (the records between its
    BOF and EOF), named S1, S2, ..., after the globals' records given; the
    globals are padded with records no reader keeps (INTERFACEEND) so that
    the stream needs no mini stream."""
    bof = lambda kind: record(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
    names = [f"S{i + 1}".encode() for i in range(len(bodies))]
    padding = record(0x00E2, bytes(100)) * 40
    globals_size = len(bof(0x0005)) + len(globals_records) + len(padding) + sum(4 + 8 + len(n) for n in names) + 4
    out = bof(0x0005) + globals_records + padding
    at = globals_size
    sheets = b""
    for name, body in zip(names, bodies):
        out += record(0x0085, struct.pack("<IBBBB", at, 0, 0, len(name), 0) + name)
        sheet = bof(0x0010) + body + record(0x000A)
        sheets += sheet
        at += len(sheet)
    out += record(0x000A)
    assert len(out) == globals_size
    return out + sheets


def data_tables(sheets=20, rows=65535):
    """`sheets` sheets, each one data table (a TABLE record) over the cells
    A2:P65536 (a million; fewer rows for fewer), none of which the file
    gives."""
    table = record(0x0236, struct.pack("<HHBBBBHHHH", 1, rows, 0, 15, 0, 0, 0, 16, 0, 0))
    return compound_file("Workbook", sheets_workbook([table] * sheets))


FILE_MONIKER = bytes([0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46])


def up_level_links(count=20000, up=65535):
    """One sheet of `count` hyperlinks (C1 first, then down column D) to a
    file whose moniker climbs `up` folders: 92 bytes each."""
    def hlink(row, col):
        path = b"x.xls\0"
        moniker = FILE_MONIKER + struct.pack("<HI", up, len(path)) + path + bytes(24) + struct.pack("<I", 0)
        return record(0x01B8, struct.pack("<HHHH", row, row, col, col) + bytes(16) + struct.pack("<II", 2, 0x01) +
                      moniker)
    body = hlink(0, 2) + b"".join(hlink(i, 3) for i in range(count - 1))
    return compound_file("Workbook", sheets_workbook([body]))


def _one_number_workbook():
    """A workbook stream of one sheet, S1, whose A1 holds 7."""
    return sheets_workbook([record(0x0203, struct.pack("<HHHd", 0, 0, 15, 7.0))])


def _beside_workbook(chains, holder, top):
    """A compound file of the workbook stream (chain 0), the other chains,
    and the directory entries `top` builds under the root beside it: top(first
    id) gives the entries of the root's second child and all below it, with
    ids counted from `first`."""
    entries = [("Root Entry", 5, NO_STREAM, NO_STREAM, 1, None, 0),
               ("Workbook", 2, NO_STREAM, 2, NO_STREAM, 0, len(chains[0]))]
    if holder == "root":
        entries += top(2)
    else:
        # One storage (the VBA project's, or an embedded document's) holds
        # them all.
        name = "_VBA_PROJECT_CUR" if holder == "vba" else "MBD00000001"
        entries.append((name, 1, NO_STREAM, NO_STREAM, 3, None, 0))
        entries += top(3)
    return compound_file_of(chains, entries)


def shared_chain(count=20000, megabytes=2, holder="root"):
    """An XLS file whose `count` streams (S00000, S00001, ...) all name one
    chain of `megabytes`: under the root (holder "root"), in the VBA
    project's storage ("vba") or in an embedded document's ("embedded");
    or `count` embedded documents (holder "documents"), each a storage whose
    one stream names it. About the chain's size and 128 bytes a stream on
    disk."""
    chain = bytes(range(256)) * (megabytes << 12)
    if holder == "documents":
        def top(first):
            out = []
            for i in range(count):
                storage = first + 2 * i
                right = storage + 2 if i + 1 < count else NO_STREAM
                out += [(f"MBD{i:08X}", 1, NO_STREAM, right, storage + 1, None, 0),
                        ("Package", 2, NO_STREAM, NO_STREAM, NO_STREAM, 1, len(chain))]
            return out
        return _beside_workbook([_one_number_workbook(), chain], "root", top)

    def streams(first):
        return [(f"S{i:05d}", 2, NO_STREAM, first + i + 1 if i + 1 < count else NO_STREAM, NO_STREAM, 1, len(chain))
                for i in range(count)]
    return _beside_workbook([_one_number_workbook(), chain], holder, streams)


def nested_storages(depth=20000, holder="root"):
    """An XLS file of `depth` storages each holding the next (all named "A"),
    the last a small stream: under the root, or in the VBA project's or an
    embedded document's storage. 128 bytes a storage on disk."""
    data = b"x" * 4096

    def chain(first):
        out = [("A", 1, NO_STREAM, NO_STREAM, first + i + 1, None, 0) for i in range(depth)]
        return out + [("Data", 2, NO_STREAM, NO_STREAM, NO_STREAM, 1, len(data))]
    return _beside_workbook([_one_number_workbook(), data], holder, chain)


def many_objects(count=100_000, kind="button"):
    """An XLS file whose one worksheet holds `count` drawing objects in a
    grid of ten columns - buttons with a caption ("b0", "b1", ...) or plain
    rectangles - each an OfficeArt shape in a drawing record of its own
    followed by its OBJ record (and a button's caption in a TXO record), as
    other programs write drawings. Object ids are 16-bit: past 65,535 they
    start again at 1. About 23 MB for 100,000 buttons."""
    clusters = (count + 1 + 1023) // 1024
    fdgg = struct.pack("<IIII", 0x400 + count + 1, clusters + 1, count + 1, 1)
    fdgg += b"".join(struct.pack("<II", 1, min(1024, count + 1 - 1024 * i)) for i in range(clusters))
    defaults = officeart(0xF00B, struct.pack("<HIHIHI", 0x00BF, 0x00080008, 0x0181, 0x08000041, 0x01C0, 0x08000040),
                         instance=3, version=3)
    group = officeart(0xF000, officeart(0xF006, fdgg) + defaults, version=15)
    button = kind == "button"
    textbox = officeart(0xF00D, b"") if button else b""

    def shape(n):
        row, col = divmod(n, 10)
        if button:
            # A host control with its text box (lTxid) and the look of a
            # button.
            fsp = officeart(0xF00A, struct.pack("<II", 0x401 + n, 0xA00), instance=0xC9, version=2)
            props = struct.pack("<HIHIHIHIHIHIHIHI", 0x007F, 0x01000100, 0x0080, ((n + 1) & 0xFFFF) << 16, 0x0085, 1, 0x008B, 2,
                                0x00BF, 0x001A0008, 0x0181, 0x08000043, 0x0183, 0x08000043, 0x01BF, 0x00110011)
            opt = officeart(0xF00B, props, instance=8, version=3)
        else:
            fsp = officeart(0xF00A, struct.pack("<II", 0x401 + n, 0xA00), instance=1, version=2)
            opt = officeart(0xF00B, struct.pack("<HIHIHI", 0x01BF, 0x00100000, 0x01FF, 0x00080008, 0x03BF, 0x00020000),
                            instance=3, version=3)
        body = fsp + opt + officeart(0xF010, struct.pack("<9H", 0, col, 0, row, 0, col + 1, 0, row + 1, 0)) \
            + officeart(0xF011, b"")
        # A button's container also holds its text box, which follows its
        # OBJ record in a drawing record of its own.
        return struct.pack("<HHI", 15, 0xF004, len(body) + len(textbox)) + body

    def obj(n):
        ot, flags = (7, 0x4011) if button else (0x1E, 0x6011)
        out = record(0x005D, struct.pack("<HHHHH12s", 0x15, 0x12, ot, n % 65535 + 1, flags, bytes(12)) + bytes(4))
        if button:
            caption = f"b{n}".encode()
            out += record(0x00EC, textbox)
            out += record(0x01B6, struct.pack("<HH6sHHI", 0x0224, 0, bytes(6), len(caption), 16, 0))
            out += record(0x003C, b"\0" + caption) + record(0x003C, struct.pack("<HHI", 0, 0, 0) * 2)
        return out

    patriarch = officeart(0xF004, officeart(0xF009, bytes(16), version=1)
                          + officeart(0xF00A, struct.pack("<II", 0x400, 5), version=2), version=15)
    shapes = [shape(n) for n in range(count)]
    # The containers' lengths count the text boxes written apart.
    inside = patriarch + b"".join(shapes)
    tree = struct.pack("<HHI", 15, 0xF003, len(inside) + count * len(textbox)) + inside
    dg = officeart(0xF008, struct.pack("<II", count + 1, 0x400 + count), instance=1)
    head = struct.pack("<HHI", 15, 0xF002, len(dg) + len(tree) + count * len(textbox)) + dg + tree
    # The first record holds the containers' headers and the first shape.
    first = len(head) - len(tree) + 8 + len(patriarch) + len(shapes[0])
    body = record(0x00EC, head[:first]) + obj(0)
    body += b"".join(record(0x00EC, s) + obj(n) for n, s in enumerate(shapes[1:], start=1))
    return large_compound_file("Workbook", sheets_workbook([body], long_record(0x00EB, group)))
