"""ansible-doc renders every plugin of the collection; ansible-lint passes on the example playbooks, offline."""
from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest
from conftest import SOURCE_DIR, ansible_env

MODULES = sorted(p.stem for p in (SOURCE_DIR / "ansible" / "plugins" / "modules").glob("*.py"))


def test_every_module_is_listed() -> None:
    assert MODULES == ["import", "info", "password", "restart", "settings", "upgrade"]


@pytest.mark.parametrize("kind, name", [("module", m) for m in MODULES] + [("inventory", "inventory")])
def test_ansible_doc_renders(home: Path, kind: str, name: str) -> None:
    proc = subprocess.run(["ansible-doc", "-t", kind, f"darv.devices.{name}"], env=ansible_env(home),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    assert f"DARV.DEVICES.{name.upper()}" in out
    assert "EXAMPLES:" in out and "OPTIONS" in out, out
    if kind == "module":
        for option in ("address", "password", "password_file"):  # from the shared fragment
            assert f"- {option}\n" in out or f"= {option}\n" in out, out
        assert "RETURN VALUES:" in out
    assert "ERROR" not in proc.stderr


def test_ansible_lint_passes_on_the_example_playbooks(home: Path, tmp_path: Path) -> None:
    # ansible-lint finds a collection next to the playbooks; --offline keeps it from installing anything.
    shutil.copytree(SOURCE_DIR / "ansible" / "playbooks", tmp_path / "playbooks")
    shutil.copytree(home / "collections" / "ansible_collections", tmp_path / "playbooks" / "collections" /
                    "ansible_collections")
    playbooks = sorted(p.name for p in (tmp_path / "playbooks").glob("*.yml") if not p.name.endswith("darv.yml"))
    assert playbooks, "no example playbook"
    proc = subprocess.run(["ansible-lint", "--offline", "--nocolor", *playbooks], env=ansible_env(home),
                          cwd=tmp_path / "playbooks", capture_output=True, text=True, timeout=300)
    out = proc.stdout + proc.stderr
    assert proc.returncode == 0, out
    assert "Unable to resolve FQCN" not in out, out  # the collection's modules were found and checked
