"""Groups a library's sources into unity batches: one generated source per
batch that includes several of them, so that the common headers are parsed
and the common templates compiled once a batch instead of once a file.

usage: unity_batches.py OUT_DIR PREFIX BATCH_SIZE SRC_ROOT [--pack] FILE...

Files stay in their given order; a batch closes early where the next file
would bring a name that one already in the batch declares with internal
linkage (a helper in an unnamed namespace, a static, a constant, a type, a
macro), or where a file changes the names seen by those after it (a
`using namespace` at file scope, a macro left defined). Such a file starts a
batch of its own kind. With --pack a file goes into the first batch it fits
(no clash, room left) rather than closing the open one: fewer, fuller
batches, for a build from nothing that is not kept (the file sets of the
batches then shift more when a source changes). The generated files include
the sources by their path below SRC_ROOT, so that two checkouts produce the
same text (and a shared compiler cache serves both). A file is rewritten only when its text changes.
Prints the files to compile, batches and lone sources, one a line.
"""
import os
import re
import sys

KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "decltype", "operator", "alignof", "static_assert",
    "noexcept", "const", "constexpr", "inline", "static", "auto", "void", "int", "unsigned", "char", "bool",
    "double", "float", "long", "short", "signed", "struct", "class", "enum", "union", "template", "typename",
    "namespace", "using", "extern", "thread_local", "mutable", "volatile", "consteval", "constinit", "explicit",
    "override", "final", "default", "delete", "new", "this", "true", "false", "nullptr", "std",
}


TOKENS = re.compile(r'R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*(?:.|\n)*?\*/')


def strip_code(code):
    # Comments go, string and character literals become empty ones.
    def repl(m):
        t = m.group(0)
        if t.startswith("//") or t.startswith("/*"):
            return " "
        return "''" if t.startswith("'") else '""'
    return TOKENS.sub(repl, code)


def drop_angles(text):
    # Template argument lists carry no declared names; nested ones included.
    prev = None
    while prev != text:
        prev = text
        text = re.sub(r"<[^<>;{}()]*>", " ", text)
    return text


def closing(text, i, open_ch, close_ch):
    """The index of the bracket that closes the one at `i` (or the end)."""
    depth = 0
    while i < len(text):
        if text[i] == open_ch:
            depth += 1
        elif text[i] == close_ch:
            depth -= 1
            if depth == 0:
                return i
        i += 1
    return i


def drop_macro_calls(code):
    # A macro used at namespace scope (`TABVELL_PY_DEFINE_CLASS(...)`) ends
    # without a `;`: it is taken out so that it does not run into the next
    # declaration.
    out = []
    pos = 0
    for m in re.finditer(r"^[ \t]*[A-Z][A-Z0-9_]*[ \t]*\(", code, re.M):
        if m.start() < pos:
            continue
        i = closing(code, m.end() - 1, "(", ")")
        out.append(code[pos:m.start()])
        pos = i + 1
    out.append(code[pos:])
    return "".join(out)


def drop_template_heads(head):
    # `template <...>` with whatever its parameters hold.
    while True:
        m = re.search(r"\btemplate\s*<", head)
        if not m:
            return head
        i = closing(head, m.end() - 1, "<", ">")
        head = head[:m.start()] + " " + head[i + 1:]


def declared_names(head, internal, body=False):
    """The names a namespace-scope declaration `head` (text up to its `;` or
    its body's `{`) declares, when they would clash in one unit."""
    head = re.sub(r"\[\[.*?\]\]", " ", head)
    head = drop_template_heads(head.strip())
    head = drop_angles(head).strip()
    if not head or head.startswith("extern "):
        return set()
    m = re.match(r"using\s+(\w+)\s*=", head)
    if m:
        return {m.group(1)}
    if head.startswith("using ") or head.startswith("static_assert"):
        return set()
    m = re.match(r"typedef\b.*?(\w+)\s*(?:\[[^\]]*\])?\s*$", head, re.S)
    if m:
        return {m.group(1)}
    m = re.match(r"(?:\w+\s+)*?(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)\s*(?:final\s*)?(?::[^{]*)?$",
                 head, re.S)
    if m:
        return {m.group(1)}
    lead = head.split("(")[0]
    if body and "(" in head and "=" not in lead:
        # A function's definition: internal only when static.
        internal = internal or re.search(r"\bstatic\b", lead) is not None
    else:
        internal = internal or re.search(r"\b(static|const|constexpr|constinit|thread_local)\b", lead) is not None
    if not internal:
        return set()
    names = set()
    # Declarators at the outer level: `T a = 1, b(2)`, `T f(args)`, `T a[] =`.
    depth = 0
    part = []
    parts = []
    for ch in head:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append("".join(part))
            part = []
        else:
            part.append(ch)
    parts.append("".join(part))
    for p in parts:
        p = p.split("=")[0]
        m = re.match(r"([^([{]*)", p)
        lead = m.group(1) if m else p
        ids = re.findall(r"(::)?\s*\b([A-Za-z_]\w*)", lead)
        ids = [(q, n) for q, n in ids if n not in KEYWORDS]
        if ids and not ids[-1][0]:
            names.add(ids[-1][1])
    return names


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
_headers = {}


def header_names(path, src_root, seen):
    """Every name the project headers behind `path` declare at namespace
    scope: a helper of a source must not meet one of them in a unit."""
    names = set()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
    except OSError:
        return names
    for inc in INCLUDE.findall(raw):
        h = os.path.normpath(os.path.join(src_root, inc))
        if h in seen or not os.path.isfile(h):
            continue
        seen.add(h)
        if h not in _headers:
            _headers[h] = scan_text(raw_of(h), every=True)[0]
        names |= _headers[h]
        names |= header_names(h, src_root, seen)
    return names


def raw_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def scan(path):
    """(names, leaks): the clashing names a source declares, and whether it
    changes what later sources of a unit see."""
    return scan_text(raw_of(path))


def scan_text(raw, every=False):
    names = set()
    defined = set(re.findall(r"^\s*#\s*define\s+(\w+)", raw, re.M))
    undefined = set(re.findall(r"^\s*#\s*undef\s+(\w+)", raw, re.M))
    names |= {"#" + d for d in defined}
    leaks = bool(defined - undefined)
    code = strip_code(raw)
    code = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", "", code, flags=re.M)
    if re.search(r"^\s*using\s+namespace\b", code, re.M):
        leaks = True
    code = drop_macro_calls(code)
    # Walk the braces: namespace braces keep the scope, any other brace is a
    # body that is skipped whole.
    stack = []  # True for an unnamed namespace, False for a named one
    start = 0
    i = 0
    n = len(code)
    while i < n:
        ch = code[i]
        if ch == ";":
            names |= declared_names(code[start:i], every or any(stack))
            start = i + 1
        elif ch == "{":
            head = code[start:i]
            m = re.search(r"\bnamespace\s*([\w:]*)\s*$", head)
            if m or re.search(r'extern\s*""\s*$', head):
                stack.append(bool(m) and not m.group(1))
                start = i + 1
            else:
                names |= declared_names(head, every or any(stack), body=True)
                # The body is skipped; what follows it up to its `;` (`};`,
                # `} name;`) declares nothing more that is looked for.
                i = closing(code, i, "{", "}") + 1
                start = i
                continue
        elif ch == "}":
            if stack:
                stack.pop()
            start = i + 1
        i += 1
    return names, leaks


def main():
    out_dir, prefix, size, src_root = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    files = sys.argv[5:]
    pack = bool(files) and files[0] == "--pack"
    if pack:
        files = files[1:]
    os.makedirs(out_dir, exist_ok=True)
    batches = []
    # Batches still open: their files, their own names (their sources'
    # internal ones) and the names their sources see in the project headers
    # they include.
    open_batches = []
    for f in files:
        names, leaks = scan(f)
        visible = header_names(f, src_root, set())
        if leaks:
            batches.append([f])
            if not pack:
                open_batches = []
            continue
        candidates = open_batches if pack else open_batches[-1:]
        for b in candidates:
            files_in, own, seen = b
            if len(files_in) < size and not (names & (own | seen)) and not (visible & own):
                files_in.append(f)
                own |= names
                seen |= visible
                break
        else:
            b = ([f], set(names), set(visible))
            batches.append(b[0])
            open_batches = open_batches + [b] if pack else [b]

    wanted = set()
    result = []
    for k, batch in enumerate(batches):
        if len(batch) == 1:
            result.append(batch[0])
            continue
        name = os.path.join(out_dir, f"{prefix}_{k}.cpp")
        wanted.add(os.path.basename(name))
        text = "// Generated: these sources compiled as one unit.\n" + "".join(
            f'#include "{os.path.relpath(f, src_root)}"\n' for f in batch)
        try:
            with open(name, encoding="utf-8") as f:
                old = f.read()
        except OSError:
            old = None
        if old != text:
            with open(name, "w", encoding="utf-8") as f:
                f.write(text)
        result.append(name)
    for stale in os.listdir(out_dir):
        if stale.startswith(prefix + "_") and stale.endswith(".cpp") and stale not in wanted:
            if re.fullmatch(re.escape(prefix) + r"_\d+\.cpp", stale):
                os.remove(os.path.join(out_dir, stale))
    print(";".join(result))


if __name__ == "__main__":
    main()
