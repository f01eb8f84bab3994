"""The binding layer, exercised through the test-only module _binding_probe."""
import array
import errno
import gc
import os
import pathlib
import pickle
import subprocess
import sys
import weakref

import pytest

probe = pytest.importorskip("_binding_probe", reason="the probe module is built with the C++ tests")
Point, Countdown, Probe = probe.Point, probe.Countdown, probe.Probe
P = Probe


class FsPath:
    """An os.PathLike whose __fspath__ gives what it was made with."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


def raises(exc, text, fn, *args, **kwargs):
    """Calls fn, which must raise `exc` with the message `text` (an OSError
    naming a file: its strerror, the str() adding the file)."""
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    error = info.value
    said = error.strerror if isinstance(error, OSError) and error.filename is not None else str(error)
    assert said == text, str(error)
    return error


@pytest.mark.parametrize("call, text", [
    (lambda: Point(), "Point.__new__() missing 2 required positional arguments: 'x' and 'y'"),
    (lambda: Point(1), "Point.__new__() missing 1 required positional argument: 'y'"),
    (lambda: Point(x=1), "Point.__new__() missing 1 required positional argument: 'y'"),
    (lambda: Point(1, 2, 3), "Point.__new__() takes 2 positional arguments but 3 were given"),
    (lambda: P.gil_held(1), "Probe.gil_held() takes 0 positional arguments but 1 was given"),
    (lambda: Point(1, 2).moved(1, 2, 3),
     "Point.moved() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: Point(1, 2).moved(), "Point.moved() missing 1 required positional argument: 'dx'"),
    (lambda: P.text(), "Probe.text() missing 1 required positional argument: 'value'"),
    (lambda: Point(1, 2, z=0), "Point.__new__() got an unexpected keyword argument 'z'"),
    (lambda: Point(1, 2, x=0), "Point.__new__() got multiple values for argument 'x'"),
    (lambda: P.three(), "Probe.three() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (lambda: P.three(1, d=4), "Probe.three() missing 2 required positional arguments: 'b' and 'c'"),
    (lambda: P.take(), "Probe.take() missing 3 required keyword arguments: 'flag', 'count', and 'name'"),
    (lambda: P.take(flag=True), "Probe.take() missing 2 required keyword arguments: 'count' and 'name'"),
    (lambda: P.take(True, count=1, name="n"),
     "Probe.take() takes 0 positional arguments but 1 was given"),
])
def test_binding_errors_use_cpythons_wording(call, text):
    raises(TypeError, text, call)


def test_binding_fills_parameters_by_position_and_keyword():
    assert P.three(1, 2, 3) == 3
    assert P.three(1, c=3, b=2, d=None) == 4
    assert P.take(name="n", count=2, flag=False) == "n:2:off"
    p = Point(y=2, x=1, label="a")
    assert (p.x, p.y, p.label) == (1.0, 2.0, "a")
    assert Point(1, 2).moved(1, dy=3).y == 5.0
    # Keyword names built at run time are not the interned constants of a
    # call site: they are matched by their text.
    label, dy, name = "".join(["la", "bel"]), "".join(["d", "y"]), "".join(["na", "me"])
    assert Point(1, 2, **{label: "b"}).label == "b"
    assert Point(1, 2).moved(1, **{dy: 4}).y == 6.0
    assert P.take(**{name: "m", "count": 1, "flag": True}) == "m:1:on"
    raises(TypeError, "Point.moved() got an unexpected keyword argument 'dz'", Point(1, 2).moved, 1,
           **{"".join(["d", "z"]): 4})


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Real:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("fn, value, expected", [
    (P.text, "héllo", "héllo"),
    (P.text, type("S", (str,), {})("sub"), "sub"),
    (P.u32, 0, 0),
    (P.u32, 2**32 - 1, 2**32 - 1),
    (P.u32, True, 1),
    (P.u32, Index(7), 7),
    (P.u16, 65535, 65535),
    (P.u64, 2**64 - 1, 2**64 - 1),
    (P.i32, -2**31, -2**31),
    (P.i64, -2**63, -2**63),
    (P.real, 1, 1.0),
    (P.real, Real(), 2.5),
    (P.real, Index(3), 3.0),
    (P.flag, True, True),
    (P.flag, False, False),
    (P.data, b"\x00ab", b"\x00ab"),
    (P.data, bytearray(b"\x00ab"), b"\x00ab"),
    (P.data, memoryview(b"xabcx")[1:-1], b"abc"),
    (P.data, array.array("B", b"ab"), b"ab"),
    (P.path, "a/b.xlsx", "a/b.xlsx"),
    (P.path, pathlib.PurePosixPath("a/b.xlsx"), "a/b.xlsx"),
    (P.path, FsPath(b"caf\xc3\xa9.csv"), b"caf\xc3\xa9.csv"),
    (P.path, FsPath("café.csv"), "café.csv"),
    # Names that are not UTF-8 pass as bytes, or as the str os.fsdecode makes.
    (P.path, b"\xff.xlsx", b"\xff.xlsx"),
    (P.path, os.fsdecode(b"\xff.xlsx"), os.fsdecode(b"\xff.xlsx")),
    (P.reals, (1, 2.5), [1.0, 2.5]),
    (P.reals, [], []),
    (P.maybe_u32, None, None),
    (P.maybe_u32, 9, 9),
])
def test_conversions_accept(fn, value, expected):
    assert fn(value) == expected


@pytest.mark.parametrize("fn, value, text", [
    (P.text, b"x", "argument 'value': 'bytes' object cannot be converted to 'str'"),
    (P.text, 1, "argument 'value': 'int' object cannot be converted to 'str'"),
    (P.flag, 1, "argument 'value': 'int' object cannot be converted to 'bool'"),
    (P.flag, 0, "argument 'value': 'int' object cannot be converted to 'bool'"),
    (P.flag, None, "argument 'value': 'NoneType' object cannot be converted to 'bool'"),
    (P.real, "1.5", "argument 'value': must be real number, not str"),
    (P.reals, "12", "argument 'value': 'str' object cannot be converted to 'list'"),
    (P.reals, 5, "argument 'value': 'int' object cannot be converted to 'Sequence'"),
    (P.reals, [1, "x"], "argument 'value': must be real number, not str"),
    (P.data, "x", "argument 'value': 'str' object cannot be converted to 'bytes'"),
    (P.path, 1, "argument 'value': 'int' object cannot be converted to 'PathLike'"),
    (P.path, FsPath(1), "argument 'value': expected FsPath.__fspath__() to return str or bytes, not int"),
    (P.u32, 1.5, "argument 'value': 'float' object cannot be interpreted as an integer"),
    (P.point_x, 3, "argument 'point': 'int' object cannot be converted to 'Point'"),
])
def test_conversions_refuse_with_type_error(fn, value, text):
    raises(TypeError, text, fn, value)


@pytest.mark.parametrize("fn, value", [
    (P.u32, 2**32), (P.u32, -1), (P.u16, 65536), (P.u64, -1), (P.u64, 2**64),
    (P.i32, 2**31), (P.i64, 2**63), (P.maybe_u32, -1),
])
def test_integers_out_of_range_raise_overflow_error(fn, value):
    with pytest.raises(OverflowError) as info:
        fn(value)
    # Named as a wrong type is, so that a call of several integers says which.
    assert str(info.value).startswith("argument '"), str(info.value)


def test_bytes_like_arguments():
    # A writable buffer is copied: changing it afterwards changes nothing read.
    data = bytearray(b"abc")
    assert P.data(data) == b"abc"
    data[0] = ord("z")
    assert P.data(memoryview(data)) == b"zbc"
    # Nothing stays exported once the call ends, or the bytearray could not grow.
    data.extend(b"d")
    with pytest.raises(BufferError):
        P.data(memoryview(b"abcd")[::2])


def test_keyword_conversion_names_its_parameter():
    raises(TypeError, "argument 'flag': 'int' object cannot be converted to 'bool'",
           P.take, flag=1, count=1, name="n")
    with pytest.raises(OverflowError):
        P.take(flag=True, count=-1, name="n")


def test_class_typed_argument_copies_the_value():
    assert P.point_x(Point(4, 5)) == 4.0


@pytest.mark.parametrize("kind, exc", [
    ("IndexError", IndexError), ("ValueError", ValueError), ("RuntimeError", RuntimeError),
    ("IOError", OSError), ("TypeError", TypeError), ("OverflowError", OverflowError),
    ("ImportError", ImportError),
])
def test_pending_errors_raise_their_kind(kind, exc):
    raises(exc, "the message", P.fail, kind, "the message")


@pytest.mark.parametrize("number, exc", [
    (errno.ENOENT, FileNotFoundError), (errno.EACCES, PermissionError), (errno.EPERM, PermissionError),
    (errno.EISDIR, IsADirectoryError), (errno.ENOTDIR, NotADirectoryError), (errno.EEXIST, FileExistsError),
    (errno.EIO, OSError),
])
def test_os_errors_raise_the_subclass_of_their_errno(number, exc):
    # The interpreter's own class, read as it reads its own.
    text = os.strerror(number)
    with pytest.raises(exc) as info:
        P.os_fail(number, text, "dir/book.xlsx")
    error = info.value
    assert type(error) is exc and (error.errno, error.strerror, error.filename) == (number, text, "dir/book.xlsx")
    assert str(error) == f"[Errno {number}] {text}: 'dir/book.xlsx'"
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is exc and (again.errno, again.filename) == (number, "dir/book.xlsx")


def test_cpp_fault_raises_the_fault_exception():
    with pytest.raises(BaseException) as info:
        P.fault("broken invariant")
    fault = type(info.value)
    assert issubclass(fault, BaseException) and not issubclass(fault, Exception)
    assert str(info.value) == "broken invariant"
    with pytest.raises(fault) as info:
        P.fault()
    assert str(info.value)  # a generic text when the fault carries none
    raises(fault, "pending fault", P.fail, "Fault", "pending fault")
    assert P.text("still works") == "still works"


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer stops the process on an impossible allocation")
def test_running_out_of_memory_is_a_memory_error():
    # Not a fault: an allocation refused (or a size past what a container
    # holds) reaches Python as the MemoryError `except Exception` catches.
    for size in (1 << 62, (1 << 64) - 1):
        with pytest.raises(MemoryError):
            P.allocate(size)
    assert P.allocate(10) == 10


def test_borrow_conflicts_on_reentry():
    p = Point(1, 2)
    raises(RuntimeError, "Already borrowed", p.visit, lambda: p.nudge())
    raises(RuntimeError, "Already mutably borrowed", p.hold_exclusive, lambda: p.x)
    # Borrows are released when the call ends, even after an error.
    p.nudge()
    assert p.visit(lambda: p.x) == 2.0
    assert p.hold_exclusive(lambda: 7) == 7


def test_classes_are_final_without_dict_or_weakref():
    for cls in (Point, Countdown, Probe):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        assert cls.__module__ == "builtins"
        assert repr(cls) == f"<class '{cls.__name__}'>"
    p = Point(1, 2)
    with pytest.raises(TypeError):
        weakref.ref(p)
    assert not hasattr(p, "__dict__")


def test_attributes_are_read_only():
    p = Point(1, 2)
    for action in (lambda: setattr(p, "x", 5), lambda: delattr(p, "x"),
                   lambda: setattr(p, "nope", 1)):
        with pytest.raises(AttributeError):
            action()
    assert p.x == 1.0


def test_no_constructor():
    raises(TypeError, "No constructor defined for Probe", Probe)


def test_docstrings_and_text_signatures():
    assert Point.__doc__ == "A point in the plane."
    assert Point.__text_signature__ == "(x, y, *, label=None)"
    assert Countdown.__doc__ == "" and Countdown.__text_signature__ == "(start)"
    assert Probe.__doc__ == "Static helpers that exercise the binding layer."
    assert Probe.__text_signature__ is None
    assert Point.moved.__text_signature__ == "($self, dx, dy=0.0)"
    assert Point.moved.__doc__ == "A copy moved by (dx, dy)."
    assert Probe.take.__text_signature__ == "(*, flag, count, name)"
    assert Point.label.__doc__ == "The point's label, or None."


def test_methods_from_every_block_and_special_methods():
    p = Point(3, 4)
    assert p.norm == 5.0  # from a second block of the class
    assert repr(p) == "Point(3, 4)"
    assert list(Countdown(3)) == [3, 2, 1]
    assert list(Countdown(0)) == []
    assert Probe.gil_held() is True


def test_module_adds_defined_classes_in_order():
    assert probe.__all__ == ["Point", "Countdown", "Probe"]  # "Missing" has no definition
    assert not hasattr(probe, "Missing")


def test_objects_release_their_type_and_value():
    # Each instance holds a reference to its heap type; deallocation gives it
    # back (and destroys the C++ value).
    gc.collect()
    before = sys.getrefcount(Point)
    for _ in range(1000):
        Point(1, 2, label="x" * 100).moved(1)
    gc.collect()
    assert sys.getrefcount(Point) == before


def test_import_emits_no_warning():
    subprocess.run([sys.executable, "-W", "error", "-c", "import _binding_probe"], check=True,
                   env=dict(os.environ))
