"""The package's build backend: scikit-build-core, with the build's progress
shown on the terminal.

pip keeps what a build backend prints to itself unless it runs with -v, and
a fresh build of the extension module takes minutes. So while a wheel
builds, the compile steps the build prints are counted and a line for every
tenth of them is written to the terminal pip runs in (when there is one);
what pip collects is passed on unchanged, so `pip install -v .` shows every
step as before."""

import contextlib
import os
import re
import sys
import threading

from scikit_build_core import build as _backend
from scikit_build_core.build import (  # noqa: F401 - the hooks that need no progress, as they are
    build_sdist,
    get_requires_for_build_editable,
    get_requires_for_build_sdist,
    get_requires_for_build_wheel,
    prepare_metadata_for_build_editable,
    prepare_metadata_for_build_wheel,
)

_STEP = re.compile(rb"^\[(\d+)/(\d+)\] ")


def _open_terminal():
    if os.isatty(1):
        return None  # the build's own output reaches a terminal already
    try:
        return open("/dev/tty", "w", encoding="utf-8")
    except OSError:
        return None


def _pump(pipe, passthrough, terminal):
    """Passes the build's output on and reports each further tenth of its steps."""
    shown = 0
    with os.fdopen(pipe, "rb") as lines:
        for line in lines:
            os.write(passthrough, line)
            step = _STEP.match(line)
            if not step:
                continue
            done, total = int(step.group(1)), int(step.group(2))
            tenth = (done * 10 + total // 2) // total  # rounded: the last step may not be printed
            if tenth > shown:
                shown = tenth
                # "\r" first: pip's spinner may have drawn a character there.
                terminal.write(f"\rtabvell: {tenth * 10}% of the build ({done} of {total} steps)\n")
                terminal.flush()


@contextlib.contextmanager
def _progress_on_terminal():
    terminal = _open_terminal()
    if terminal is None:
        yield
        return
    with terminal:
        terminal.write("\ntabvell: building the extension module (a few minutes on a fresh machine)\n")
        terminal.flush()
        sys.stdout.flush()
        sys.stderr.flush()
        saved_out, saved_err = os.dup(1), os.dup(2)
        read_end, write_end = os.pipe()
        os.dup2(write_end, 1)
        os.dup2(write_end, 2)
        os.close(write_end)
        pump = threading.Thread(target=_pump, args=(read_end, saved_out, terminal), daemon=True)
        pump.start()
        try:
            yield
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os.dup2(saved_out, 1)
            os.dup2(saved_err, 2)
            # The pipe ends once no process of the build holds it any more;
            # should one linger, the pump keeps its descriptor.
            pump.join(timeout=10)
            if not pump.is_alive():
                os.close(saved_out)
            os.close(saved_err)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with _progress_on_terminal():
        return _backend.build_wheel(wheel_directory, config_settings, metadata_directory)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    with _progress_on_terminal():
        return _backend.build_editable(wheel_directory, config_settings, metadata_directory)
