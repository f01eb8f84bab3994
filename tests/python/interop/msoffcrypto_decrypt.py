"""msoffcrypto-tool's decryption of an encrypted package, as the interop
tests compare it with ours (import only where msoffcrypto-tool is present)."""

import io

import msoffcrypto


def decrypt_with_msoffcrypto(data, password):
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password, verify_password=True)
    if office.type == "agile":
        # msoffcrypto-tool keys the cipher with the whole unwrapped key value,
        # which for 192-bit keys still carries its padding to the AES block;
        # the key is its first keyBits/8 bytes.
        office.secret_key = office.secret_key[: office.info["passwordKeyBits"] // 8]
    out = io.BytesIO()
    office.decrypt(out, verify_integrity=office.type == "agile")
    return out.getvalue()
