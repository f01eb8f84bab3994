"""Opens workbooks in LibreOffice through UNO and prints, for each, "OK" and
the text of cell A1 of the first sheet, or "FAILED" and the reason.

    python3 libreoffice_open.py PROFILE_DIR FILE PASSWORD [FILE PASSWORD ...]

Runs under the interpreter that has LibreOffice's uno module (the system
python3 on Debian), not necessarily the one running the tests."""
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def main(profile, pairs):
    pipe = "tabvell_lo_%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--nologo", "--norestore",
         "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    ctx = None
    for _ in range(200):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.3)
    if ctx is None:
        office.kill()
        sys.exit("LibreOffice did not start")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    for path, password in pairs:
        url = uno.systemPathToFileUrl(os.path.abspath(path))
        try:
            doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True), prop("Password", password)))
            if doc is None:
                print("FAILED no document", flush=True)
                continue
            print("OK " + doc.Sheets.getByIndex(0).getCellByPosition(0, 0).getString(), flush=True)
            doc.close(True)
        except Exception as e:
            print("FAILED %s" % type(e).__name__, flush=True)
    try:
        desktop.terminate()
    except Exception:
        pass
    office.wait(timeout=60)


if __name__ == "__main__":
    args = sys.argv[2:]
    main(sys.argv[1], list(zip(args[0::2], args[1::2])))
