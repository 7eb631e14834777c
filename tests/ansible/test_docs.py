"""ansible-doc renders every plugin of the collection; ansible-lint passes on the example playbooks, offline."""
from __future__ import annotations

import re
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


def test_collection_version_is_the_project_version() -> None:
    project = re.search(r"project\(darv VERSION (\S+)", (SOURCE_DIR / "CMakeLists.txt").read_text())
    galaxy = re.search(r"^version: (\S+)$", (SOURCE_DIR / "ansible" / "galaxy.yml").read_text(), re.M)
    assert project and galaxy and project.group(1) == galaxy.group(1)


@pytest.mark.parametrize("readme", ["README.md", "ansible/README.md"])
def test_readme_shows_the_example_playbook_as_it_is(readme: str) -> None:
    text = (SOURCE_DIR / readme).read_text()
    example = (SOURCE_DIR / "ansible" / "playbooks" / "fleet.yml").read_text()
    blocks = re.findall(r"```yaml\n(.*?)```", text, re.S)
    assert example in blocks, f"{readme} does not show ansible/playbooks/fleet.yml"
