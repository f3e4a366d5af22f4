#!/usr/bin/env python3
"""The layer rule, checked: what each layer may include and what the tool
may use of the platform, as the table under "What each layer may include"
in docs/architecture.md says. The table is the one statement of the rule;
this script only reads it.

    check_layers.py [--root DIR]

DIR is the tree to check (by default the one this script is in). Prints
each include and each name the table forbids, as file:line: why, and exits
1; exits 0 when there is none.

The table has three columns: the layer (a folder, `tool/`, or one file of
it, `tool/main.cc`, whose row then takes the place of its folder's), what
it may include (folders `console/` and files `platform/dos_names.h`, in
backquotes; the rest of the cell is prose), and what it may use of the
platform. The last column counts only for a layer that may include some
files of `platform/` but not the whole folder: there every name of the
platform must be a type or a constant, or a function the column names
(`platform::command_word_to_dos`, or every function of a header named:
`platform/dos_names.h`); a type it names (`platform::Platform`) is refused.
"""
import argparse
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

DOC = Path("docs/architecture.md")
TABLE_LEAD = "What each layer may include"
PLATFORM = "platform/"
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".inc", ".ipp", ".cc", ".cpp", ".cxx"}


class TableError(Exception):
    pass


@dataclass
class Row:
    key: str  # "tool/" or "tool/main.cc"
    folders: list = field(default_factory=list)  # may be included whole
    files: list = field(default_factory=list)  # may be included one by one
    function_headers: list = field(default_factory=list)
    named_functions: set = field(default_factory=set)
    functions: set = field(default_factory=set)  # the named and the headers'
    refused_types: set = field(default_factory=set)

    @property
    def layer(self):
        return self.key.split("/", 1)[0] + "/"

    @property
    def uses_all_of_the_platform(self):
        return self.layer == PLATFORM or PLATFORM in self.folders

    def callable(self):
        named = [f"the functions of {h}" for h in self.function_headers] + \
            [f"platform::{f}" for f in sorted(self.named_functions)]
        return ", ".join(named) or "none of the platform's functions"

    def allowed(self):
        return ", ".join(self.folders + self.files) or "nothing of the tree"


def quoted(cell):
    return re.findall(r"`([^`]+)`", cell)


def read_table(root):
    """The rows of the layer table, by key."""
    lines = (root / DOC).read_text(encoding="utf-8").splitlines()
    start = next((i for i, line in enumerate(lines)
                  if line.startswith(TABLE_LEAD)), None)
    if start is None:
        raise TableError(f'{DOC} has no line "{TABLE_LEAD} ..."')
    table = []
    for line in lines[start + 1:]:
        if line.startswith("|"):
            table.append(line)
        elif table or line.strip():
            break
    if len(table) < 3:
        raise TableError(f'{DOC}: no table under "{TABLE_LEAD}"')
    cells = [[c.strip() for c in line.strip().strip("|").split("|")]
             for line in table]
    if [c.lower() for c in cells[0][:2]] != ["layer", "may include"] or \
            any(len(row) != 3 for row in cells):
        raise TableError(f"{DOC}: the layer table's columns are not "
                         "layer | may include | of `platform/`, may use")
    rows = {}
    for layer, includes, uses in cells[2:]:
        keys = quoted(layer)
        if len(keys) != 1:
            raise TableError(f"{DOC}: a row of the layer table names no "
                             f"single layer: {layer}")
        row = Row(keys[0])
        for item in quoted(includes):
            (row.folders if item.endswith("/") else row.files).append(item)
        for item in quoted(uses):
            if item.endswith(".h"):
                row.function_headers.append(item)
            elif item.startswith("platform::"):
                name = item.removeprefix("platform::").rstrip("()")
                if name[:1].isupper():
                    row.refused_types.add(name)
                else:
                    row.named_functions.add(name)
        rows[row.key] = row
    for row in rows.values():
        for item in [row.key] + row.folders + row.files + row.function_headers:
            if not (root / item).exists():
                raise TableError(f"{DOC}: the layer table names {item}, "
                                 "which is not in the tree")
        row.functions = set(row.named_functions)
        for header in row.function_headers:
            row.functions |= functions_of(root / header)
    return rows


def blank(text, keep_strings):
    """The text with its comments (and, unless `keep_strings`, the insides
    of its string and character literals) as blanks, lines kept."""
    out = []
    i, n = 0, len(text)

    def skip_to(end):
        nonlocal i
        while i < n and i < end:
            out.append("\n" if text[i] == "\n" else " ")
            i += 1

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            skip_to(n if end < 0 else end)
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            skip_to(n if end < 0 else end + 2)
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum()
                                            and not char_prefix(text, i))):
            # A ' after a digit is a digit separator (1'000), not a literal.
            raw = c == '"' and i > 0 and text[i - 1] == "R"
            if raw:
                open_paren = text.find("(", i)
                delimiter = ")" + text[i + 1:open_paren] + '"'
                end = text.find(delimiter, open_paren)
                end = n if end < 0 else end + len(delimiter)
            else:
                end = i + 1
                while end < n and text[end] not in (c, "\n"):
                    end += 2 if text[end] == "\\" else 1
                end = min(end + 1, n)
            if keep_strings:
                out.append(text[i:end])
                i = end
            else:
                out.append(c)
                i += 1
                skip_to(end - 1)
                if i < n:
                    out.append(text[i])
                    i += 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def char_prefix(text, i):
    """True when the ' at `i` opens a literal with a prefix (L'x', u8'x')."""
    match = re.search(r"(?:^|[^\w])(u8|u|U|L)$", text[max(0, i - 3):i])
    return match is not None


def functions_of(header):
    """The functions a header declares or defines at namespace scope (not
    the members of its classes, not the calls inside its inline bodies)."""
    code = blank(header.read_text(encoding="utf-8"), keep_strings=False)
    code = re.sub(r"^[ \t]*#.*$", "", code, flags=re.M)
    names = set()
    scopes = []  # per open brace: whether it opens a namespace
    for token in re.finditer(r"[{}]|\b([a-z_]\w*)\s*\(", code):
        if token.group(0) == "{":
            before = code[:token.start()].rstrip()
            scopes.append(re.search(r"\bnamespace\b[\w:\s]*$", before)
                          is not None)
        elif token.group(0) == "}":
            if scopes:
                scopes.pop()
        elif all(scopes):
            names.add(token.group(1))
    return names


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def layer_files(root, rows):
    for key in sorted({row.layer for row in rows.values()}):
        for path in sorted((root / key).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                yield path


def row_of(relative, rows):
    return rows.get(relative) or rows[relative.split("/", 1)[0] + "/"]


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*((?:::\s*)?(?:strux\s*::\s*)?"
                   r"platform\b(?:\s*::\s*\w+)*)\s*;")
PLATFORM_NAME = re.compile(
    r"(?<![\w.])(?:::\s*)?(?:strux\s*::\s*)?platform\b(\s*::\s*\w+)*")


def check_includes(root, path, relative, text, row, faults):
    """Gives the number of includes of the tree's files looked at."""
    code = blank(text, keep_strings=True)
    seen = 0
    for match in INCLUDE.finditer(code):
        bracket, name = match.groups()
        candidates = ([path.parent / name] if bracket == '"' else []) + \
            [root / name]
        target = next((c.resolve() for c in candidates if c.is_file()), None)
        if target is None or not target.is_relative_to(root):
            continue  # the C++ library's or the system's own
        seen += 1
        included = target.relative_to(root).as_posix()
        if included.startswith(row.layer) or included in row.files or \
                any(included.startswith(f) for f in row.folders):
            continue
        faults.append(f"{relative}:{line_of(code, match.start())}: includes "
                      f"{included}, which {row.key} may not include (the "
                      f"layer table allows {row.allowed()})")
    return seen


def blanked(match):
    return re.sub(r"[^\n]", " ", match.group(0))


def check_platform_names(relative, text, row, faults):
    """Gives the number of names of the platform looked at."""
    code = blank(text, keep_strings=False)
    code = re.sub(r"^[ \t]*#.*$", "", code, flags=re.M)
    # An alias of the platform's namespace, or of one inside it (namespace
    # dos = platform::dos;), qualifies names as the namespace itself does.
    aliases = {}
    for match in ALIAS.finditer(code):
        names = re.findall(r"\w+", match.group(2))
        aliases[match.group(1)] = names[names.index("platform") + 1:]
    code = ALIAS.sub(blanked, code)
    uses = []  # (offset, the names after platform::)
    for match in PLATFORM_NAME.finditer(code):
        names = re.findall(r"\w+", match.group(0))
        uses.append((match.start(), names[names.index("platform") + 1:]))
    for alias, prefix in aliases.items():
        for match in re.finditer(rf"(?<![\w.:]){alias}((?:\s*::\s*\w+)+)",
                                 code):
            uses.append((match.start(),
                         prefix + re.findall(r"\w+", match.group(1))))
        for match in re.finditer(rf"\busing\s+namespace\s+{alias}\b", code):
            uses.append((match.start(), []))
    for offset, names in sorted(uses):
        where = f"{relative}:{line_of(code, offset)}"
        used = "platform::" + "::".join(names)
        if not names:
            faults.append(f"{where}: names the platform's namespace other "
                          "than to qualify a name (a using-directive or a "
                          "block of it hides its names from the check); "
                          f"{row.key} may not")
            continue
        last = names[-1]
        if re.match(r"k[A-Z0-9]", last):
            continue  # a constant
        if last[0].isupper():
            if last in row.refused_types:
                faults.append(f"{where}: {used}, which {row.key} may not "
                              "use: every use of it calls the platform")
            continue  # a type
        if last not in row.functions:
            faults.append(f"{where}: {used} is a call into the platform, "
                          f"which {row.key} may not make (it may call only "
                          f"{row.callable()})")
    return len(uses)


def check(root):
    rows = read_table(root)
    faults = []
    checked = includes = names = 0
    for path in layer_files(root, rows):
        relative = path.relative_to(root).as_posix()
        row = row_of(relative, rows)
        text = path.read_text(encoding="utf-8", errors="replace")
        includes += check_includes(root, path, relative, text, row, faults)
        if not row.uses_all_of_the_platform:
            names += check_platform_names(relative, text, row, faults)
        checked += 1
    if checked == 0:
        faults.append("no file of any layer found")
    return faults, f"{checked} files ({includes} includes of the tree, " \
        f"{names} names of the platform where only some are allowed)", \
        len(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", type=Path,
                        default=Path(__file__).resolve().parents[2])
    root = parser.parse_args().root.resolve()
    try:
        faults, checked, rows = check(root)
    except TableError as error:
        print(error)
        return 1
    for fault in faults:
        print(fault)
    print(f"layers: {checked} checked against the {rows} rows of {DOC}'s "
          f"layer table: {len(faults)} against it")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
