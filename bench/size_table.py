#!/usr/bin/env python3
"""Where the bytes of a linked Windows program go, read from its GNU ld map.

    bench/size_table.py build/win32/app/sfx.map [--top N] [--objects]

Prints the bytes each part of the program costs, split by output section
(code, read-only data, unwind tables, ...), then the N largest input
sections (functions and tables under -ffunction-sections/-fdata-sections)
demangled. --objects adds a line per object file. The sums are of section
contents before file alignment, so they fall a few KB short of the file
size; debug sections are left out (the shipped program is stripped).

Reading the figures: on 32-bit mingw the linker keeps every .eh_frame
section, and an object's .eh_frame names each of its functions that is not
an inline or template instance, so --gc-sections drops unused code only
object by object (and code without unwind tables function by function).
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys

# First match wins; patterns are searched in the object's path.
PARTS = [
    ("platform/win32 (GUI layer)",
     r"platform/win32/|\((controls|forms|stdctrls|graphics|dialogs_win32|application_win32|registry)\.cpp\.obj\)"),
    ("platform design+component", r"\((design|component)\.cpp\.obj\)"),
    ("platform streams+files",
     r"\((streams|streams_win32|readahead|fileutils|fileutils_win32)\.cpp\.obj\)"),
    ("platform other", r"libplatform\.a"),
    ("archive backup.cpp (surface)", r"\(backup\.cpp\.obj\)"),
    # The whole-archive check before installing: the format's check, the
    # walker it reads the records with, the sum, and the installer's part.
    ("whole-archive check",
     r"libarchive\.a\((check|walker|integrity)\.cpp\.obj\)|libinstaller\.a\(check\.cpp\.obj\)"),
    ("archive engine", r"libarchive\.a"),
    ("installer layer", r"libinstaller\.a"),
    ("PE headers", r"libpe\.a"),
    ("app", r"app/CMakeFiles/"),
    ("zlib", r"libz\.a|zlib"),
    ("libdeflate", r"libdeflate"),
    ("libstdc++", r"libstdc\+\+|libsupc\+\+"),
    ("unwinder (libgcc_eh)", r"libgcc_eh|libgcc_s"),
    ("libgcc", r"libgcc\.a"),
    ("winpthread", r"libwinpthread|libpthread"),
    ("mingw CRT", r"libmingw|libmsvcrt|libmoldname|crt2\.o|crtbegin|crtend|/crt[^/]*\.o"),
    ("import thunks",
     r"lib(kernel32|user32|gdi32|comctl32|shell32|ole32|oleaut32|advapi32|uuid|comdlg32|winspool|ntdll)\.a"),
    ("resources", r"\.res$"),
    ("linker (relocations, imports)", r"^dll stuff$|^LONG "),
]
SECTIONS = [".text", ".rdata", ".data", ".eh_frame", ".bss", ".idata", ".rsrc", ".reloc", ".CRT", ".tls"]


def part_of(path):
    for name, pattern in PARTS:
        if re.search(pattern, path):
            return name
    return "other: " + os.path.basename(path)


def parse(map_path):
    """Yields (output section, input section name, size, object path)."""
    out_section = None
    pending = None  # an input section name whose figures are on the next line
    started = False
    with open(map_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not started:
                started = line.startswith("Linker script and memory map")
                continue
            m = re.match(r"^(\.\S+|/\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", line)
            if m:
                out_section = m.group(1)
                pending = None
                continue
            if re.match(r"^(\.\S+|/\S+)\s*$", line):
                out_section = line.strip()
                continue
            m = re.match(r"^ (\S+)\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m:
                yield out_section, m.group(1), int(m.group(2), 16), m.group(3)
                pending = None
                continue
            m = re.match(r"^ (\S+)$", line)
            if m and not line.startswith(" *"):
                pending = m.group(1)
                continue
            m = re.match(r"^\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if m and pending:
                yield out_section, pending, int(m.group(1), 16), m.group(2)
                pending = None


def demangle(names):
    tool = shutil.which("i686-w64-mingw32-c++filt") or shutil.which("c++filt")
    if not tool or not names:
        return names
    res = subprocess.run([tool, "-_"] if "mingw" in tool else [tool],
                         input="\n".join(names), capture_output=True, text=True)
    lines = res.stdout.splitlines()
    return lines if len(lines) == len(names) else names


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("map")
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("--objects", action="store_true")
    args = ap.parse_args()

    by_part = collections.defaultdict(collections.Counter)
    by_object = collections.defaultdict(collections.Counter)
    pieces = []
    for out, name, size, obj in parse(args.map):
        if not out or out.startswith(".debug") or out.startswith("/") or size == 0:
            continue
        section = out if out in SECTIONS else "other"
        by_part[part_of(obj)][section] += size
        by_object[obj][section] += size
        if section in (".text", ".rdata", ".data", ".eh_frame"):
            pieces.append((size, out, name, obj))

    shown = [s for s in SECTIONS + ["other"] if any(c[s] for c in by_part.values())]
    header = f"{'part':<32}" + "".join(f"{s:>10}" for s in shown) + f"{'total':>10}"

    def table(rows):
        print(header)
        totals = collections.Counter()
        for key, counts in sorted(rows.items(), key=lambda kv: -sum(kv[1].values())):
            totals.update(counts)
            print(f"{key[-32:]:<32}" + "".join(f"{counts[s]:>10}" for s in shown)
                  + f"{sum(counts.values()):>10}")
        print(f"{'all':<32}" + "".join(f"{totals[s]:>10}" for s in shown)
              + f"{sum(totals.values()):>10}")

    table(by_part)
    if args.objects:
        print()
        table({os.path.basename(k) if "(" not in k else k.rsplit("/", 1)[-1]: v
               for k, v in by_object.items()})

    pieces.sort(reverse=True)
    top = pieces[:args.top]
    # Input section names carry the symbol after the section prefix; a whole
    # object's section is named by its object.
    syms = [re.sub(r"^\.(text|rdata|data|eh_frame|bss)(\.unlikely|\.startup)?[.$]?", "", p[2])
            or p[2] + " of " + p[3].rsplit("/", 1)[-1] for p in top]
    names = demangle(syms)
    print(f"\n{args.top} largest input sections")
    for (size, out, _, obj), name in zip(top, names):
        print(f"{size:>8} {out:<10} {part_of(obj)[:28]:<28} {name[:110]}")


if __name__ == "__main__":
    sys.exit(main())
