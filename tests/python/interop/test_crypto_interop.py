"""Compound files and package encryption against olefile and msoffcrypto-tool.

Our side runs through tabvell_crypto_tool, a test-only program built with the
C++ tests and staged beside the test-only modules; the files pass through a
temporary folder."""
import hashlib
import io
import os
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

olefile = pytest.importorskip("olefile")
msoffcrypto = pytest.importorskip("msoffcrypto")
from msoffcrypto_decrypt import decrypt_with_msoffcrypto  # noqa: E402
from support import corpus_absent, corpus_dir, require_soffice, unavailable

TOOL = shutil.which("tabvell_crypto_tool", path=os.pathsep.join(p for p in sys.path if p))
if TOOL is None:
    pytest.skip("tabvell_crypto_tool is built with the C++ tests", allow_module_level=True)

CORPUS = corpus_dir()
ENCRYPTED = CORPUS / "encrypted"
CFB_MAGIC = bytes.fromhex("d0cf11e0a1b11ae1")

# Damaged files that olefile reads partly and that we refuse, with our reason.
KNOWN_REFUSALS = {
    "OOM_alloc3.xls": "invalid CFB format: FAT index out of range while reading chain",
}


def tool(*args, stdin=None):
    return subprocess.run([TOOL, *map(str, args)], input=stdin, capture_output=True)


def ok(result):
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode()


def our_streams(path):
    """{path: (size, sha256)} of every stream, or the error text."""
    r = tool("cfb-dump", path)
    if r.returncode:
        return r.stderr.decode().strip()
    out = {}
    for line in r.stdout.decode().splitlines():
        kind, hexpath, *rest = line.split(" ")
        name = bytes.fromhex(hexpath).decode()
        if kind == "stream":
            out[name] = (int(rest[0]), rest[1])
        elif kind == "error":
            out[name] = "error " + " ".join(rest)
        else:
            out[name] = "storage"
    return out


def olefile_streams(path_or_bytes):
    ole = olefile.OleFileIO(path_or_bytes)
    out = {}
    for parts in ole.listdir(streams=True, storages=True):
        name = "/" + "/".join(parts)
        if ole.get_type(parts) == olefile.STGTY_STORAGE:
            out[name] = "storage"
        else:
            data = ole.openstream(parts).read()
            out[name] = (len(data), hashlib.sha256(data).hexdigest())
    return out


def corpus_compound_files():
    if not CORPUS.is_dir():
        return []
    files = sorted((CORPUS / "real").iterdir()) + sorted(ENCRYPTED.iterdir())
    return [f for f in files if f.read_bytes()[:8] == CFB_MAGIC]


@pytest.mark.skipif(not CORPUS.is_dir(), reason=corpus_absent())
@pytest.mark.parametrize("path", corpus_compound_files(), ids=lambda p: p.name)
def test_corpus_streams_read_as_olefile_reads_them(path):
    ours = our_streams(path)
    if path.name in KNOWN_REFUSALS:
        assert ours == KNOWN_REFUSALS[path.name]
        return
    assert ours == olefile_streams(str(path))


def test_built_files_open_in_olefile_with_the_same_tree(tmp_path):
    entries = [
        ("storage", "/\x06DataSpaces", None),
        ("storage", "/\x06DataSpaces/TransformInfo", None),
        ("stream", "/\x06DataSpaces/TransformInfo/\x06Primary", os.urandom(200)),
        ("storage", "/Ünïcödé storage", None),
        ("stream", "/Ünïcödé storage/Straße", b"x" * 65),
        ("stream", "/Workbook", os.urandom(100_000)),
        ("stream", "/empty", b""),
    ]
    entries += [("stream", f"/s{n}", os.urandom(n)) for n in (1, 63, 64, 4095, 4096, 5000)]
    # Enough data for more than 109 FAT sectors, so DIFAT sectors are needed.
    entries.append(("stream", "/big", os.urandom(7_200_000)))
    manifest = []
    for i, (kind, path, data) in enumerate(entries):
        line = f"{kind} {path.encode().hex()}"
        if data is not None:
            (tmp_path / f"d{i}").write_bytes(data)
            line += f" {tmp_path / f'd{i}'}"
        manifest.append(line)
    out = tmp_path / "built.cfb"
    ok(tool("cfb-build", out, stdin="\n".join(manifest).encode()))

    assert struct.unpack_from("<I", out.read_bytes(), 72)[0] >= 1  # DIFAT sectors used
    expected = {
        path: "storage" if data is None else (len(data), hashlib.sha256(data).hexdigest())
        for kind, path, data in entries
    }
    assert olefile_streams(str(out)) == expected
    assert our_streams(out) == expected


def plain_workbook():
    path = ENCRYPTED / "example.xlsx"
    if not path.exists():
        unavailable(corpus_absent())
    return path


@pytest.mark.parametrize("key_bits, spins", [(128, 1000), (192, 1000), (256, 100_000)])
def test_agile_packages_decrypt_in_msoffcrypto(tmp_path, key_bits, spins):
    plain = plain_workbook()
    out = tmp_path / "agile.xlsx"
    ok(tool("agile-encrypt", plain, out, "Pässwörd 1", key_bits, spins))
    data = out.read_bytes()
    assert decrypt_with_msoffcrypto(data, "Pässwörd 1") == plain.read_bytes()
    ole = olefile.OleFileIO(data)
    assert ole.exists("\x06DataSpaces/TransformInfo/StrongEncryptionTransform/\x06Primary")
    with pytest.raises(Exception):
        decrypt_with_msoffcrypto(data, "wrong")


@pytest.mark.parametrize("key_bits", [128, 192, 256])
def test_standard_packages_decrypt_in_msoffcrypto(tmp_path, key_bits):
    plain = plain_workbook()
    out = tmp_path / "standard.xlsx"
    ok(tool("standard-encrypt", plain, out, "pw", key_bits))
    decrypted = decrypt_with_msoffcrypto(out.read_bytes(), "pw")
    assert decrypted == plain.read_bytes()
    openpyxl = pytest.importorskip("openpyxl")
    sheet = openpyxl.load_workbook(io.BytesIO(decrypted)).active
    assert sheet.max_row >= 1


def test_msoffcrypto_packages_decrypt_here(tmp_path):
    plain = plain_workbook()
    encrypted = tmp_path / "theirs.xlsx"
    with open(plain, "rb") as f, open(encrypted, "wb") as out:
        msoffcrypto.OfficeFile(f).encrypt("Åbc 123", out)
    ok(tool("decrypt", encrypted, tmp_path / "plain.xlsx", "Åbc 123"))
    assert (tmp_path / "plain.xlsx").read_bytes() == plain.read_bytes()
    wrong = tool("decrypt", encrypted, tmp_path / "x", "Åbc 124")
    assert wrong.returncode == 2 and wrong.stderr.decode().strip() == "IncorrectPassword"


def rc4_cryptoapi_container(tmp_path, plain, password, key_bits):
    """An RC4 CryptoAPI package, enciphered by msoffcrypto-tool's RC4 code
    (RC4 is its own inverse) and wrapped by our compound-file builder."""
    from msoffcrypto.method.rc4_cryptoapi import DocumentRC4CryptoAPI, _makekey
    from cryptography.hazmat.primitives.ciphers import Cipher
    try:
        from cryptography.hazmat.decrepit.ciphers.algorithms import ARC4
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.algorithms import ARC4

    salt, verifier = os.urandom(16), os.urandom(16)
    rc4 = Cipher(ARC4(_makekey(password, salt, key_bits, 0)), mode=None).encryptor()
    enc_verifier = rc4.update(verifier)
    enc_hash = rc4.update(hashlib.sha1(verifier).digest())
    csp = "Microsoft Enhanced Cryptographic Provider v1.0\0".encode("utf-16le")
    header = struct.pack("<8I", 0x04, 0, 0x6801, 0x8004, key_bits, 1, 0, 0) + csp
    info = struct.pack("<HHII", 4, 2, 0x04, len(header)) + header
    info += struct.pack("<I", 16) + salt + enc_verifier + struct.pack("<I", 20) + enc_hash
    body = DocumentRC4CryptoAPI.decrypt(password, salt, key_bits, io.BytesIO(plain), blocksize=0x200).read()
    package = struct.pack("<Q", len(plain)) + body
    (tmp_path / "info").write_bytes(info)
    (tmp_path / "package").write_bytes(package)
    manifest = (f"stream {b'/EncryptionInfo'.hex()} {tmp_path / 'info'}\n"
                f"stream {b'/EncryptedPackage'.hex()} {tmp_path / 'package'}\n")
    out = tmp_path / "rc4.xlsx"
    ok(tool("cfb-build", out, stdin=manifest.encode()))
    return out


@pytest.mark.parametrize("key_bits", [40, 56, 128])
def test_rc4_cryptoapi_packages_decrypt_here(tmp_path, key_bits):
    plain = plain_workbook().read_bytes()
    container = rc4_cryptoapi_container(tmp_path, plain, "Pässwort", key_bits)
    ok(tool("decrypt", container, tmp_path / "plain.xlsx", "Pässwort"))
    assert (tmp_path / "plain.xlsx").read_bytes() == plain
    assert zipfile.is_zipfile(tmp_path / "plain.xlsx")
    assert tool("decrypt", container, tmp_path / "x", "Passwort").stderr.decode().strip() == "IncorrectPassword"


def without_preload():
    """This process's environment less a sanitizer runtime preloaded into it:
    LibreOffice and its interpreter are not ours to run under one."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def libreoffice_python():
    """The interpreter with LibreOffice's uno module; skips the running test
    when LibreOffice or its Python bridge is not installed."""
    require_soffice()
    for python in ("/usr/bin/python3", sys.executable):
        if os.path.exists(python) and subprocess.run([python, "-c", "import uno"], capture_output=True,
                                                     env=without_preload()).returncode == 0:
            return python
    unavailable("LibreOffice's Python bridge (the uno module, python3-uno) is not installed")


def test_libreoffice_opens_what_we_encrypt(tmp_path):
    python = libreoffice_python()
    plain = plain_workbook()
    files = []
    # LibreOffice (7.4) reads Agile only as AES-128 with SHA-1 or AES-256 with
    # SHA-512, and Standard only as AES-128, with or without data spaces; a
    # Standard file opens without the data-space streams.
    for name, args in [("agile128.xlsx", ("agile-encrypt", 128, 1000, "SHA1")),
                       ("agile256.xlsx", ("agile-encrypt", 256, 100_000)),
                       ("standard128.xlsx", ("standard-encrypt", 128))]:
        ok(tool(args[0], plain, tmp_path / name, "Pässwörd", *args[1:]))
        files.append(tmp_path / name)
    pairs = [str(a) for f in files for a in (f, "Pässwörd")] + [str(files[0]), "wrong"]
    result = subprocess.run([python, str(Path(__file__).with_name("libreoffice_open.py")), str(tmp_path / "profile"),
                             *pairs], capture_output=True, timeout=600, env=without_preload())
    lines = result.stdout.decode().splitlines()
    # The plain workbook's first cell, then a refusal for the wrong password.
    assert lines[:-1] == ["OK lorem"] * len(files), result.stderr.decode()
    assert lines[-1].startswith("FAILED")
