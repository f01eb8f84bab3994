"""LibreOffice's calculation of a workbook, the peer of the calculation
benchmarks: opens the file in a headless LibreOffice through its Python
bridge and times calculateAll() (every formula calculated again, as a hard
recalculation), best of a few runs. Run with the interpreter LibreOffice's
bridge belongs to (Debian's python3-uno: /usr/bin/python3); prints one line
of JSON: {"load": seconds, "calculate_all": [seconds, ...]}.

Usage: /usr/bin/python3 libreoffice_calc.py FILE [runs=3]"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def connect(pipe, seconds=120):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.time() + seconds
    while True:
        try:
            return resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def main(argv):
    path = os.path.abspath(argv[1])
    runs = int(argv[2]) if len(argv) > 2 else 3
    profile = tempfile.mkdtemp(prefix="lo_calc_")
    pipe = f"tabvell_bench_{os.getpid()}"
    office = subprocess.Popen(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--invisible", "--norestore",
         "--nologo", f"--accept=pipe,name={pipe};urp;"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop = None
    try:
        ctx = connect(pipe)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        hidden = (PropertyValue(Name="Hidden", Value=True),)
        t0 = time.perf_counter()
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), "_blank", 0, hidden)
        load = time.perf_counter() - t0
        times = []
        for _ in range(runs):
            t0 = time.perf_counter()
            doc.calculateAll()
            times.append(time.perf_counter() - t0)
        doc.close(True)
        print(json.dumps({"load": load, "calculate_all": times}), flush=True)
    finally:
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:
            pass
        try:
            office.wait(timeout=30)
        except subprocess.TimeoutExpired:
            office.kill()
            office.wait()
        shutil.rmtree(profile, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
