"""msoffcrypto-tool as the oracle of the XLS workbook-stream encryption tests.

    decrypt IN OUT PASSWORD_HEX   decrypts the XLS file IN and writes its
                                  deciphered Workbook stream to OUT
    decrypt-list LIST             the same for each line "IN OUT PASSWORD_HEX"
                                  of the file LIST, printing "ok" or
                                  "refused" and the reason per line
    xor PASSWORD_HEX VERIFIER     prints msoffcrypto-tool's XOR key and array
                                  for the password and whether it accepts
                                  VERIFIER (hex) for it

Passwords travel as the hex of their UTF-8 bytes. Exit status 77 when
msoffcrypto-tool or olefile is missing, 3 when the password is refused.
"""
import io
import sys

try:
    import msoffcrypto
    import olefile
    from msoffcrypto.method.xor_obfuscation import DocumentXOR
except ImportError:
    sys.exit(77)


def password(hex_text):
    return bytes.fromhex(hex_text).decode("utf-8")


def try_decrypt(src, dst, pw):
    """None when done, else the reason the password was refused."""
    with open(src, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        try:
            office.load_key(password=pw)
        except Exception as e:  # msoffcrypto raises InvalidKeyError and others
            return "%s %s" % (type(e).__name__, e)
        out = io.BytesIO()
        office.decrypt(out)
    out.seek(0)
    ole = olefile.OleFileIO(out)
    with open(dst, "wb") as f:
        f.write(ole.openstream("Workbook").read())
    return None


def decrypt(src, dst, pw):
    refused = try_decrypt(src, dst, pw)
    if refused:
        print(refused)
        sys.exit(3)


def decrypt_list(path):
    with open(path) as f:
        for line in f:
            src, dst, pw = line.split()
            refused = try_decrypt(src, dst, password(pw))
            print("ok" if refused is None else "refused " + refused)


def xor(pw, verifier_hex):
    key = DocumentXOR.create_xor_key_method1(pw)
    array = bytes(DocumentXOR.create_xor_array_method1(pw))
    ok = DocumentXOR.verifypw(pw, int(verifier_hex, 16))
    print("key=%04x array=%s verifier_ok=%d" % (key, array.hex(), ok))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "decrypt":
        decrypt(sys.argv[2], sys.argv[3], password(sys.argv[4]))
    elif cmd == "decrypt-list":
        decrypt_list(sys.argv[2])
    elif cmd == "xor":
        xor(password(sys.argv[2]), sys.argv[3])
    else:
        sys.exit("unknown command " + cmd)
