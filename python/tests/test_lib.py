"""The low-level binding against the C interface: records by a compiled program, exports by their list."""
from __future__ import annotations

import ctypes
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import SOURCE_DIR
from darv import lib

HEADER = SOURCE_DIR / "include" / "darv.h"


def test_generated_module_is_current() -> None:
    generator = SOURCE_DIR / "python" / "tools" / "generate.py"
    run = subprocess.run([sys.executable, str(generator), "--check", str(SOURCE_DIR)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_every_record_of_the_header_is_a_structure() -> None:
    declared = set(re.findall(r"typedef\s+struct\s+(\w+)\s*\{", HEADER.read_text()))
    assert declared == {r.__name__ for r in lib.RECORDS}


def test_structures_match_the_compiler(tmp_path: Path) -> None:
    """sizeof, offsetof and the size of every field, as a C compiler lays out darv.h."""
    lines = ["#include <stdio.h>", "#include <stddef.h>", '#include "darv.h"', "int main(void) {"]
    expected = []
    for record in lib.RECORDS:
        name = record.__name__
        lines.append(f'  printf("{name} %zu\\n", sizeof({name}));')
        expected.append(f"{name} {ctypes.sizeof(record)}")
        for field, ftype in record._fields_:  # type: ignore[misc]
            lines.append(f'  printf("{name}.{field} %zu %zu\\n", offsetof({name}, {field}), '
                         f"sizeof((({name} *)0)->{field}));")
            expected.append(f"{name}.{field} {getattr(record, field).offset} {ctypes.sizeof(ftype)}")
    lines += ["  return 0;", "}"]
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines) + "\n")
    program = tmp_path / "layout"
    cc = os.environ.get("DARV_CC", "cc")
    generated = os.environ.get("DARV_GENERATED_INCLUDE")  # darv_version.h, which darv.h includes
    if not generated:
        pytest.skip("DARV_GENERATED_INCLUDE is not set (run through the CMake test)")
    subprocess.run([cc, "-std=c11", "-I", str(SOURCE_DIR / "include"), "-I", generated, str(source), "-o",
                    str(program)], check=True)
    printed = subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout.split("\n")
    assert printed[:-1] == expected


def _listed_exports() -> list[tuple[str, int]]:
    text = (SOURCE_DIR / "src" / "core" / "exports.inc").read_text()
    return [(n, int(b)) for n, b in re.findall(r"^DARV_EXPORT(?:_CXX)?\((\w+),\s*(\d+)", text, flags=re.M)]


def test_every_export_is_bound_with_its_argument_count() -> None:
    listed = _listed_exports()
    assert len(listed) == 136
    assert [n for n, _ in listed] == list(lib.EXPORTS)
    library = lib.library()
    for name, nbytes in listed:
        fn = getattr(lib, name)
        assert fn is getattr(library, name)
        # Every argument is 32 bits on the 32-bit ABI: an integer, a pointer or a callback.
        assert len(fn.argtypes) * 4 == nbytes, name
        assert fn.restype in (ctypes.c_int, None), name


def test_calls_reach_the_library() -> None:
    assert lib.dsc_Detach(lib.DSC_MAX_HANDLES) == lib.DSC_EINVAL
    handle = ctypes.c_int(-1)
    assert lib.dsc_Attach(None, ctypes.byref(handle)) == lib.DSC_EINVAL


def test_result_codes_come_from_the_header() -> None:
    for value, name, _text in re.findall(r'X\((-?\d+),\s*(\w+),\s*"([^"]*)"\)', HEADER.read_text()):
        assert lib.RESULT_CODES[int(value)][0] == name
        assert getattr(lib, name) == int(value)


def test_a_missing_library_names_every_place_looked(monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    from darv import _loader

    monkeypatch.setenv("DARV_LIBRARY_PATH", str(tmp_path))
    with pytest.raises(_loader.LibraryNotFound) as e:
        _loader._load(["libdarv-none.so.9"], "nothing", stdcall=False)
    text = str(e.value)
    assert str(tmp_path / "libdarv-none.so.9") in text
    assert str(_loader.PACKAGE_DIR / "libdarv-none.so.9") in text
    assert "system loader (libdarv-none.so.9)" in text
