#!/usr/bin/env python3
"""Writes darv/_generated.py from the C interfaces, so nothing is described twice.

Reads include/darv.h (records, callbacks, exports, result codes, limits),
src/core/exports.inc (the exports and their argument bytes),
model/include/darv_model.h (the settings model's functions and result codes)
and project(VERSION) of CMakeLists.txt.

    generate.py [--check] [SOURCE_DIR]

--check compares with the file in the tree and exits 1 when it is stale.
"""
from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
OUT = HERE.parent / "darv" / "_generated.py"

SCALARS = {
    "uint8_t": "ctypes.c_uint8",
    "uint16_t": "ctypes.c_uint16",
    "uint32_t": "ctypes.c_uint32",
    "int32_t": "ctypes.c_int32",
    "int": "ctypes.c_int",
    "unsigned": "ctypes.c_uint",
    "size_t": "ctypes.c_size_t",
    "char": "ctypes.c_char",
}


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def parse_defines(text: str) -> dict[str, int]:
    """Object-like macros whose value is a plain integer (or a negated one)."""
    out: dict[str, int] = {}
    for m in re.finditer(r"^#define\s+(\w+)\s+\(?(-?(?:0x[0-9A-Fa-f]+|\d+))\)?\s*$", text, flags=re.M):
        out[m.group(1)] = int(m.group(2), 0)
    return out


def parse_code_table(text: str, macro: str) -> list[tuple[int, str, str]]:
    m = re.search(r"#define\s+" + macro + r"\(X\)((?:[^\n]*\\\n)*[^\n]*)", text)
    if not m:
        raise SystemExit(f"generate: {macro} not found")
    body = m.group(1)
    return [(int(v), n, t) for v, n, t in re.findall(r'X\((-?\d+),\s*(\w+),\s*"([^"]*)"\)', body)]


def parse_records(text: str, defines: dict[str, int]) -> list[tuple[str, list[tuple[str, str, list[str]]]]]:
    records = []
    for m in re.finditer(r"typedef\s+struct\s+(\w+)\s*\{(.*?)\}\s*(\w+)\s*;", text, flags=re.S):
        name, body, alias = m.group(1), m.group(2), m.group(3)
        if name != alias:
            raise SystemExit(f"generate: struct {name} named {alias}")
        fields = []
        for decl in body.split(";"):
            decl = " ".join(decl.split())
            if not decl:
                continue
            fm = re.fullmatch(r"(\w+)\s+(\w+)((?:\s*\[\s*\w+\s*\])*)", decl)
            if not fm or fm.group(1) not in SCALARS:
                raise SystemExit(f"generate: field '{decl}' of {name} not understood")
            # A size the header names stays a name (the module defines the DSC_
            # limits before the records), so the records read as darv.h does.
            dims = []
            for d in re.findall(r"\[\s*(\w+)\s*\]", fm.group(3)):
                if not d.isdigit() and d not in defines:
                    raise SystemExit(f"generate: size {d} of {name} is no number or define")
                dims.append(d if d.isdigit() or d.startswith("DSC_") else str(defines[d]))
            fields.append((fm.group(2), fm.group(1), dims))
        records.append((name, fields))
    return records


def ctype_of(type_text: str, records: set[str], callbacks: set[str]) -> str:
    t = " ".join(type_text.replace("*", " * ").split())
    t = re.sub(r"\bconst\b\s*", "", t).strip()
    pointer = t.endswith("*")
    base = t.rstrip("* ").strip()
    if t.count("*") > 1:
        raise SystemExit(f"generate: type '{type_text}' not understood")
    if not pointer:
        if base in callbacks:
            return base
        if base == "void":
            return "None"
        return SCALARS[base]
    if base == "char":
        return "ctypes.c_char_p"
    if base == "void":
        return "ctypes.c_void_p"
    if base in records:
        return f"ctypes.POINTER({base})"
    return f"ctypes.POINTER({SCALARS[base]})"


def split_args(args: str) -> list[str]:
    args = args.strip()
    if args in ("", "void"):
        return []
    return [a.strip() for a in args.split(",")]


def arg_type(arg: str) -> tuple[str, str]:
    m = re.fullmatch(r"(.*?)(\w+)", arg.strip(), flags=re.S)
    if not m:
        raise SystemExit(f"generate: argument '{arg}' not understood")
    return m.group(1).strip(), m.group(2)


def parse_callbacks(text: str) -> list[tuple[str, str, list[str]]]:
    out = []
    for m in re.finditer(r"typedef\s+(\w+)\s*\(\s*DARV_CALL\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;", text):
        out.append((m.group(2), m.group(1), split_args(m.group(3))))
    return out


def parse_functions(text: str, api: str, call: str) -> list[tuple[str, str, list[str]]]:
    out = []
    pattern = api + r"\s+([\w\s\*]+?)\s*" + call + r"\s*(\w+)\s*\(([^)]*)\)\s*;"
    for m in re.finditer(pattern, text, flags=re.S):
        out.append((m.group(2), m.group(1), split_args(m.group(3))))
    return out


def generate(source: Path) -> str:
    header = strip_comments((source / "include" / "darv.h").read_text())
    raw_header = (source / "include" / "darv.h").read_text()
    model_raw = (source / "model" / "include" / "darv_model.h").read_text()
    model = strip_comments(model_raw)
    exports_inc = (source / "src" / "core" / "exports.inc").read_text()
    cmake = (source / "CMakeLists.txt").read_text()

    version = re.search(r"project\(\s*darv\s+VERSION\s+([\d.]+)", cmake)
    if not version:
        raise SystemExit("generate: project(VERSION) not found")
    defines = parse_defines(header)
    codes = parse_code_table(raw_header, "DARV_RESULT_CODES")
    model_codes = parse_code_table(model_raw, "DARV_MODEL_RESULT_CODES")
    records = parse_records(header, defines)
    names = {r for r, _ in records}
    callbacks = parse_callbacks(header)
    cb_names = {c for c, _, _ in callbacks}
    functions = parse_functions(header, "DARV_API", "DARV_CALL")
    model_functions = parse_functions(model, "DARV_MODEL_API", "")
    exports = []
    for m in re.finditer(r'^DARV_EXPORT(_CXX)?\((\w+),\s*(\d+)(?:,\s*"([^"]+)",\s*(\w+))?\)', exports_inc, flags=re.M):
        n, nbytes = m.group(2), m.group(3)
        if m.group(1):
            exports.append((n, nbytes, m.group(5), m.group(4)))
        else:
            exports.append((n, nbytes, n, f"_{n}@{nbytes}"))

    declared = {f for f, _, _ in functions}
    listed = {e[0] for e in exports}
    if declared != listed:
        raise SystemExit(f"generate: darv.h and exports.inc differ: {sorted(declared ^ listed)}")

    w: list[str] = []
    w.append('"""Generated by python/tools/generate.py from darv.h, exports.inc and darv_model.h. Do not edit."""')
    w.append("# fmt: off")
    w.append("from __future__ import annotations")
    w.append("")
    w.append("import ctypes")
    w.append("import sys")
    w.append("from typing import Any")
    w.append("")
    w.append(f'__version__ = "{version.group(1)}"')
    w.append(f"SONAME_MAJOR = {version.group(1).split('.')[0]}")
    w.append("")
    w.append("# Named limits and flags of darv.h.")
    for n, v in defines.items():
        if n.startswith("DSC_"):
            w.append(f"{n} = {v}")
    for n, v in parse_defines(model).items():
        if n not in defines and not n.endswith("_H"):
            w.append(f"{n} = {v}")
    w.append("")
    w.append("# DARV_RESULT_CODES of darv.h: value -> (name, text).")
    w.append("RESULT_CODES: dict[int, tuple[str, str]] = {")
    for v, n, t in codes:
        w.append(f"    {v}: ({n!r}, {t!r}),")
    w.append("}")
    w.append("# DARV_MODEL_RESULT_CODES of darv_model.h.")
    w.append("MODEL_RESULT_CODES: dict[int, tuple[str, str]] = {")
    for v, n, t in model_codes:
        w.append(f"    {v}: ({n!r}, {t!r}),")
    w.append("}")
    w.append("")
    w.append("# Records of darv.h.")
    for name, fields in records:
        w.append("")
        w.append("")
        w.append(f"class {name}(ctypes.Structure):")
        w.append(f'    """The record {name} of darv.h."""')
        w.append("")
        w.append("    _fields_ = [")
        for fname, ftype, dims in fields:
            t = SCALARS[ftype]
            for d in reversed(dims):
                t = f"({t} * {d})"
            w.append(f"        ({fname!r}, {t}),")
        w.append("    ]")
    w.append("")
    w.append("")
    w.append("RECORDS: tuple[type[ctypes.Structure], ...] = (" + ", ".join(r for r, _ in records) + ",)")
    w.append("")
    w.append("# Callbacks: the standard calling convention on Windows, the default elsewhere.")
    w.append('_FUNCTYPE: Any = getattr(ctypes, "WINFUNCTYPE", None) if sys.platform == "win32" else None')
    w.append("if _FUNCTYPE is None:")
    w.append("    _FUNCTYPE = ctypes.CFUNCTYPE")
    for name, rt, args in callbacks:
        types = [ctype_of(arg_type(a)[0], names, cb_names) for a in args]
        w.append(f"{name}: Any = _FUNCTYPE({ctype_of(rt, names, cb_names)}, {', '.join(types)})")
    w.append("")
    w.append("# Exports of darv.h, in the order of exports.inc: name -> (result type, argument types,")
    w.append("# argument bytes, symbol of the shared object, symbol of the DLL).")
    w.append("EXPORTS: dict[str, tuple[Any, list[Any], int, str, str]] = {")
    by_name = {f: (rt, args) for f, rt, args in functions}
    for n, nbytes, linux, windows in exports:
        rt, args = by_name[n]
        types = [ctype_of(arg_type(a)[0], names, cb_names) for a in args]
        w.append(f"    {n!r}: ({ctype_of(rt, names, cb_names)}, [{', '.join(types)}], {nbytes}, {linux!r}, {windows!r}),")
    w.append("}")
    w.append("")
    w.append("# Functions of darv_model.h (C calling convention everywhere): name -> (result type, argument types).")
    w.append("MODEL_FUNCTIONS: dict[str, tuple[Any, list[Any]]] = {")
    for n, rt, args in model_functions:
        types = [ctype_of(arg_type(a)[0], names, cb_names) for a in args]
        w.append(f"    {n!r}: ({ctype_of(rt, names, cb_names)}, [{', '.join(types)}]),")
    w.append("}")
    return "\n".join(w) + "\n"


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--check", action="store_true")
    p.add_argument("source", nargs="?", default=str(HERE.parent.parent))
    a = p.parse_args()
    text = generate(Path(a.source))
    if a.check:
        if not OUT.exists() or OUT.read_text() != text:
            print(f"generate: {OUT} is stale; run python3 python/tools/generate.py", file=sys.stderr)
            return 1
        return 0
    OUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
