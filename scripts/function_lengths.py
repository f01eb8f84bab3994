#!/usr/bin/env python3
"""Measures the length of every function defined in C++ sources and fails
when one is longer than the limit.

Long functions are where code grows state machines of flags: every
function in src/ (checked by default) fits on a screen or two, each doing
one named thing, the nesting of what a reader reads living in the call
stack. A function's length is counted in lines, from the first line of its
signature to its closing brace; lambdas and local classes count towards the
function that holds them. A macro invocation standing on its own lines (a
class registration) is a declaration by itself: the functions after it are
measured one by one.

    python3 scripts/function_lengths.py [--max N] [--top K] [paths...]

Prints every function over the limit (or, with --top, the K longest) and
exits 1 when one is over it.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_PATHS = ["src"]
DEFAULT_MAX = 150


def blank_out(text):
    """The source with comments, string and character literals and
    preprocessor lines replaced by spaces (line breaks kept), so that braces
    and parentheses in them do not count."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive runs to the end of the line, continuations included.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                j = n if end < 0 else end + len(m.group(1)) + 2
                out.append(re.sub(r"[^\n]", " ", text[i:j]))
                i = j
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            # A quote inside a number is a digit separator (1'000'000); one
            # after an encoding prefix (u'a', L'a') begins a literal.
            word = re.search(r"\w*$", text[max(0, i - 64):i]).group(0)
            if c == "'" and word[:1].isdigit() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" and j + 1 < n and text[j + 1] != "\n" else 1
            # A literal left open ends at its line, whose break is kept.
            j = min(j + 1, n) if j < n and text[j] == c else j
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


TEMPLATE_HEAD = re.compile(r"^\s*template\s*<")
MACRO_CALL = re.compile(r"[A-Z][A-Z0-9_]*\s*\(")


def matching_close(text, i, opening, closing):
    """The index of the bracket that closes the one at `i` (the length of
    the text when none does)."""
    depth = 0
    while i < len(text):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return i


def macro_declaration_end(text, i):
    """Where a macro invocation that starts a declaration at `i` ends, when it
    is a declaration of its own: an upper-case name with its arguments,
    ending its line, and not followed by a body (a macro that declares or
    defines something, such as a class registration, expands to whole
    declarations and is written without a semicolon). None otherwise: a
    macro that begins a signature, or one followed by its body."""
    m = MACRO_CALL.match(text, i)
    if not m or (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
        return None
    j = matching_close(text, m.end() - 1, "(", ")")
    if j >= len(text):
        return None
    line_end = text.find("\n", j + 1)
    if line_end < 0 or text[j + 1:line_end].strip():
        return None
    rest = text[line_end:].lstrip()
    if rest[:1] in ("{", ";", ":") or rest.startswith("->"):
        return None
    return j + 1


OPERATOR = re.compile(r"\boperator\s*(\(\s*\)|[^\s(]+)")
TYPE_HEAD = re.compile(r"^\s*((public|private|protected)\s*:\s*)*(typedef\s+)?(class|struct|union|enum)\b")


def strip_template_heads(head):
    """`head` without leading template parameter lists (whose defaults may
    hold an equals sign)."""
    while True:
        m = TEMPLATE_HEAD.match(head)
        if not m:
            return head
        head = head[matching_close(head, m.end() - 1, "<", ">") + 1:]


def classify(head):
    """What a brace opened at namespace or class scope begins, judged on the
    text since the previous declaration: "ns", "type", "func" or "other"."""
    h = strip_template_heads(head)
    h = re.sub(r"^\s*((public|private|protected)\s*:\s*)+", "", h)
    if re.match(r"^\s*(inline\s+)?namespace\b", h) or re.match(r'^\s*extern\s*"', h):
        return "ns"
    h = OPERATOR.sub("operator_", h)
    paren = h.find("(")
    if TYPE_HEAD.match(h):
        # Parentheses in a class head are a template argument's
        # (FunctionRef<R(A...)>) or a base's, never a parameter list.
        return "type"
    if paren < 0:
        return "other"
    if "=" in h[:paren]:
        return "other"
    return "func"


NOT_NAMES = {"decltype", "alignas", "noexcept", "requires", "sizeof", "alignof", "__attribute__", "explicit"}


def function_name(signature):
    """The (qualified) name a function signature declares."""
    m = re.search(r"([\w:~]*\boperator)\b\s*(\(\s*\)|[^\s(]+)\s*\(", signature)
    if m:
        symbol = re.sub(r"\s+", "", m.group(2))
        return m.group(1) + (" " if symbol[0].isalpha() else "") + symbol
    names = [m.group(1) for m in re.finditer(r"([\w:~]+)\s*\(", signature) if m.group(1) not in NOT_NAMES]
    # An upper-case name before the declared one is a macro's.
    named = [name for name in names if not re.fullmatch(r"[A-Z][A-Z0-9_]+", name)] or names
    return named[0] if named else signature[:60]


def functions(path):
    """(name, first line, last line) of every function body in one file."""
    text = blank_out(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    stack = []  # kinds of the open braces
    head_start = 0
    # A function brace that closed at once and was followed by "," or "{":
    # a brace member initializer, so the head goes on.
    pending_func = None
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        scope = stack[-1][0] if stack else "ns"
        if scope in ("ns", "type"):
            end = None
            if "A" <= c <= "Z" and not text[head_start:i].strip():
                end = macro_declaration_end(text, i)
            if end is not None:
                # The invocation is a declaration by itself: what follows
                # begins a new head.
                i = head_start = end
                pending_func = None
                continue
            if c == "{" and text.count("(", head_start, i) > text.count(")", head_start, i):
                # A brace inside parentheses (a lambda in a member
                # initializer or a default argument) belongs to the head.
                stack.append(("other", i))
            elif c == "{":
                head = text[head_start:i]
                kind = classify(head)
                if pending_func is not None:
                    kind, head_start = "func", pending_func
                    pending_func = None
                stack.append((kind, head_start))
                head_start = i + 1
            elif c == "}":
                if stack:
                    stack.pop()
                head_start = i + 1
            elif c == ";":
                head_start = i + 1
                pending_func = None
        elif c == "{":
            stack.append(("other", i))
        elif c == "}":
            kind, start = stack.pop()
            if kind == "func":
                rest = text[i + 1:].lstrip()
                if rest[:1] in (",", "{"):
                    # The brace initialised a member: the body is still ahead.
                    pending_func = start
                    head_start = i + 1
                else:
                    # The signature starts at the first character of the
                    # head after any access specifier.
                    lead = re.match(r"(\s|(public|private|protected)\s*:)*", text[start:i]).end()
                    sig_start = start + lead
                    first = text.count("\n", 0, sig_start) + 1
                    last = text.count("\n", 0, i) + 1
                    sig = " ".join(text[start:text.find("{", start)].split())
                    found.append((function_name(sig), first, last))
                    head_start = i + 1
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--max", type=int, default=DEFAULT_MAX)
    parser.add_argument("--top", type=int, default=0, help="list the K longest functions")
    parser.add_argument("paths", nargs="*", default=DEFAULT_PATHS)
    args = parser.parse_args()
    rows = []
    for p in args.paths:
        base = (ROOT / p) if not pathlib.Path(p).is_absolute() else pathlib.Path(p)
        files = [base] if base.is_file() else sorted(f for f in base.rglob("*") if f.suffix in (".cpp", ".h"))
        for f in files:
            for name, first, last in functions(f):
                rows.append((last - first + 1, f.relative_to(ROOT) if f.is_relative_to(ROOT) else f, first, name))
    rows.sort(key=lambda r: -r[0])
    if args.top:
        for length, f, line, name in rows[:args.top]:
            print(f"{length:5d}  {f}:{line}  {name}")
    over = [r for r in rows if r[0] > args.max]
    for length, f, line, name in over:
        print(f"{f}:{line}: {name} is {length} lines long (at most {args.max})")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
