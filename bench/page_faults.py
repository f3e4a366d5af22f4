#!/usr/bin/env python3
"""The page faults of one run of a static binary, by what each touched.

    bench/page_faults.py BINARY [ARGUMENT...]      (standard input /dev/null)

runs BINARY without address randomisation (setarch -R), so that the count is
the same run after run for one binary and two layouts can be compared by it,
records every page fault with the address it touched (perf record -e
page-faults -c 1 -d), and prints the count by kind: the binary's code and
read-only data, its static data (initialised, then zeroed), the heap, the
stack and the system's pages above it (the vDSO), each with the pages of it
touched and, for static data, the objects (the first one touched on each
page). A page of static data faulted twice was read before it was written:
the first fault maps a page of zeros or of the file, the write a copy.
Needs perf with the right to record the run (perf_event_paranoid <= 2).
"""
import bisect
import os
import signal
import subprocess
import sys
import tempfile


def segments(binary):
    """The binary's loaded ranges: (start, end, writable)."""
    out = subprocess.run(["readelf", "-lW", binary], capture_output=True,
                         text=True, check=True).stdout
    ranges = []
    for line in out.splitlines():
        fields = line.split()
        if fields[:1] == ["LOAD"]:
            start, size, flags = int(fields[2], 16), int(fields[5], 16), fields[6:-1]
            ranges.append((start, start + size, "W" in "".join(flags)))
    return ranges


def symbols(binary):
    out = subprocess.run(["nm", "-C", "-S", "-n", "--defined-only", binary],
                         capture_output=True, text=True, check=True).stdout
    table = []
    for line in out.splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4:
            table.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    table.sort()
    return table


def main():
    # Cut short by a reader that stops (| head), without a trace.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    ranges = segments(binary)
    table = symbols(binary)
    starts = [entry[0] for entry in table]

    def name(address):
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < table[i][0] + max(table[i][1], 1):
            return table[i][2]
        return "?"

    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "faults.data")
        with open(os.devnull, "rb") as nothing, open(os.devnull, "wb") as out:
            subprocess.run(["setarch", "-R", "perf", "record", "-q", "-e",
                            "page-faults", "-c", "1", "-d", "-o", data, "--"] +
                           sys.argv[1:], stdin=nothing, stdout=out, stderr=out,
                           check=False)
        script = subprocess.run(["perf", "script", "-i", data, "-F", "addr"],
                                capture_output=True, text=True, check=True).stdout
    end = max(r[1] for r in ranges)
    kinds = {}
    objects = {}
    for line in script.split():
        address = int(line, 16)
        kind = "heap"
        for start, stop, writable in ranges:
            if start <= address < stop:
                kind = "static data" if writable else "code and read-only data"
        if address >= 0x7F0000000000:
            kind = "stack and vDSO"
        elif kind == "heap" and address < end:
            kind = "static data"
        kinds.setdefault(kind, []).append(address >> 12)
        if kind == "static data":
            objects.setdefault(address >> 12, name(address))
    total = sum(len(pages) for pages in kinds.values())
    print(f"{total} page faults (setarch -R, perf record)")
    for kind in ("code and read-only data", "static data", "heap",
                 "stack and vDSO"):
        pages = kinds.get(kind, [])
        print(f"  {len(pages):3d} {kind}: {len(set(pages))} pages")
    for page in sorted(objects):
        twice = " (twice)" if kinds["static data"].count(page) > 1 else ""
        print(f"        {page << 12:#x} {objects[page][:70]}{twice}")


if __name__ == "__main__":
    main()
