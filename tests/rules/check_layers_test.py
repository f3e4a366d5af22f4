#!/usr/bin/env python3
"""check_layers.py on copies of this tree, each with one thing planted: what
the layer table of docs/architecture.md forbids is found, with its file,
line and reason, and what it allows is not. Exit status 0 when every case
gives what it should, 1 otherwise."""
import shutil
import sys
import tempfile
from pathlib import Path

from check_layers import DOC, TableError, check, read_table

ROOT = Path(__file__).resolve().parents[2]

# Each case: what it shows, the files it adds ({path: text}), and the faults
# it must give, exactly (none: the tree passes).
CASES = [
    ("a layer below including one above",
     {"console/planted.h": '#include "tablestore/tablestore.h"\n'},
     ["console/planted.h:1: includes tablestore/tablestore.h, which console/ "
      "may not include (the layer table allows platform/)"]),
    ("a layer including one beside it",
     {"extlib/planted.cc": '#include <string>\n\n#include "tablestore/table_state.h"\n'},
     ["extlib/planted.cc:3: includes tablestore/table_state.h, which extlib/ "
      "may not include (the layer table allows console/, platform/)"]),
    ("a file in a subfolder of the platform, which includes nothing of the tree",
     {"platform/posix/planted.cc": '#include "platform/platform.h"\n'
                                   '#include "console/console.h"\n'},
     ["platform/posix/planted.cc:2: includes console/console.h, which "
      "platform/ may not include (the layer table allows nothing of the "
      "tree)"]),
    ("a layer including the tests' kit",
     {"tablestore/planted.cc": '#include "tests/support/temp_directory.h"\n'},
     ["tablestore/planted.cc:1: includes tests/support/temp_directory.h, "
      "which tablestore/ may not include (the layer table allows console/, "
      "platform/)"]),
    ("the tool including a platform's own header",
     {"tool/planted.cc": '#include "platform/posix/posix_platform.h"\n'},
     ["tool/planted.cc:1: includes platform/posix/posix_platform.h, which tool/ "
      "may not include (the layer table allows extlib/, tablestore/, "
      "console/, platform/platform.h, platform/dos_names.h)"]),
    ("an include by a path relative to the file, and one in angle brackets",
     {"tool/planted.cc": '#include "../platform/memory_platform.h"\n'
                         '#include <platform/fault_platform.h>\n'},
     ["tool/planted.cc:1: includes platform/memory_platform.h, which tool/ "
      "may not include (the layer table allows extlib/, tablestore/, "
      "console/, platform/platform.h, platform/dos_names.h)",
      "tool/planted.cc:2: includes platform/fault_platform.h, which tool/ "
      "may not include (the layer table allows extlib/, tablestore/, "
      "console/, platform/platform.h, platform/dos_names.h)"]),
    ("the tool calling the platform",
     {"tool/planted.cc": '#include "platform/platform.h"\n'
                         'namespace strux::tool {\n'
                         'void f() {\n'
                         '  platform::current();\n'
                         '  strux::platform::forget_claimed_files();\n'
                         '}\n'
                         '}  // namespace strux::tool\n'},
     ["tool/planted.cc:4: platform::current is a call into the platform, "
      "which tool/ may not make (it may call only the functions of "
      "platform/dos_names.h)",
      "tool/planted.cc:5: platform::forget_claimed_files is a call into the "
      "platform, which tool/ may not make"]),
    ("the tool holding a platform object",
     {"tool/planted.cc": 'void f(strux::platform::Platform& dos) {\n'
                         '  strux::platform::EndingSignalsHeld held;\n'
                         '}\n'},
     ["tool/planted.cc:1: platform::Platform, which tool/ may not use: every "
      "use of it calls the platform",
      "tool/planted.cc:2: platform::EndingSignalsHeld, which tool/ may not "
      "use: every use of it calls the platform"]),
    ("a call through a using-declaration, and names hidden from the check",
     {"tool/planted.cc": 'using strux::platform::set_current;\n'
                         'using namespace strux::platform;\n'
                         'namespace strux::platform {}\n'},
     ["tool/planted.cc:1: platform::set_current is a call into the platform, "
      "which tool/ may not make",
      "tool/planted.cc:2: names the platform's namespace other than to "
      "qualify a name",
      "tool/planted.cc:3: names the platform's namespace other than to "
      "qualify a name"]),
    ("names through an alias of the platform's namespace",
     {"tool/planted.cc": 'namespace dos = strux::platform::dos;\n'
                         'namespace dos_platform = strux::platform;\n'
                         'auto c = dos::kFileExists;\n'
                         'void f() { dos_platform::current(); }\n'
                         'using namespace dos;\n'},
     ["tool/planted.cc:4: platform::current is a call into the platform, "
      "which tool/ may not make",
      "tool/planted.cc:5: names the platform's namespace other than to "
      "qualify a name"]),
    ("what only main.cc may call, called elsewhere in the tool",
     {"tool/planted.cc": 'auto w = strux::platform::command_word_to_dos(L"");\n'},
     ["tool/planted.cc:1: platform::command_word_to_dos is a call into the "
      "platform, which tool/ may not make (it may call only the functions "
      "of platform/dos_names.h)"]),
    ("the tool's allowed names, and calls only in comments and strings",
     {"tool/planted.cc": '#include "platform/dos_names.h"\n'
                         '// platform::current() is the library\'s to call.\n'
                         '/* #include "tablestore/table_state.h" */\n'
                         'const char* kWhy = "platform::set_current(x)";\n'
                         'const char kQuote = \'"\';\n'
                         'long kMillion = 1\'000\'000;\n'
                         'auto a = strux::platform::last_component_start("");\n'
                         'strux::platform::Handle h = strux::platform::kNoHandle;\n'
                         'auto c = strux::platform::dos::kFileExists;\n'
                         'strux::platform::DosDate d{};\n'},
     []),
    ("a layer that may use all of the platform",
     {"extlib/planted.cc": 'void f() { strux::platform::current(); }\n'},
     []),
]

# Changes of the table itself: the check fails rather than check by a table
# it cannot read, or by names that are not in the tree.
TABLE_CASES = [
    ("a header the table names, gone",
     ("`platform/dos_names.h` |", "`platform/dos_rules.h` |"),
     f"{DOC}: the layer table names platform/dos_rules.h, which is not in "
     "the tree"),
    ("the table's lead line reworded",
     ("What each layer may include, and nothing else",
      "Each layer includes only what it may"),
     f'{DOC} has no line "What each layer may include ..."'),
]


def tree_copy(into):
    for item in ["platform", "console", "extlib", "tablestore", "tool",
                 "tests/support", "docs"]:
        shutil.copytree(ROOT / item, into / item)


def main():
    failures = 0
    with tempfile.TemporaryDirectory(prefix="strux-layers-") as scratch:
        scratch = Path(scratch)
        for index, (what, files, expected) in enumerate(CASES):
            root = scratch / f"case{index}"
            tree_copy(root)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            faults, _, _ = check(root)
            # Each expected fault is the start of one found, in order.
            ok = len(faults) == len(expected) and all(
                f.startswith(e) for f, e in zip(faults, expected))
            print(f"{'ok' if ok else 'FAILED'}: {what}")
            if not ok:
                failures += 1
                print("  expected:", *expected, sep="\n    ")
                print("  found:", *faults, sep="\n    ")
        for index, (what, (old, new), expected) in enumerate(TABLE_CASES):
            root = scratch / f"table{index}"
            tree_copy(root)
            doc = root / DOC
            text = doc.read_text()
            assert old in text, old
            doc.write_text(text.replace(old, new, 1))
            try:
                read_table(root)
                found = "no error"
            except TableError as error:
                found = str(error)
            ok = found == expected
            print(f"{'ok' if ok else 'FAILED'}: {what}")
            if not ok:
                failures += 1
                print(f"  expected: {expected}\n  found: {found}")
        faults, _, _ = check(ROOT)
        print(f"{'ok' if not faults else 'FAILED'}: this tree as it is")
        failures += bool(faults)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
