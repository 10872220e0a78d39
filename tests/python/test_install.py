"""pip builds and installs the package from Debian's packages alone: into a
folder (--target) and into a venv that sees the system's site packages; the
installed package, an optimised build without debug information, gives the
bits of the one the tests use and carries its type hints and licence."""

import json
import os
import subprocess
import sys
import venv
from pathlib import Path

import pytest

PYTHON_DIR = Path(__file__).resolve().parents[2] / "python"

CHECK = r"""
import json, sys, numpy as np, drivefit
m = drivefit.drive_field_model(6)
model = {k: m[k] for k in ("Px", "Fx", "Py", "Fy")}
a, cost = drivefit.level_search(np.full(8, 10), **model, rng=np.random.RandomState(3))
r = drivefit.drive_optimize("angles", **model, starts=24, rng=np.random.RandomState(3))
print(json.dumps([drivefit.__file__, a.tolist(), cost.hex(), [v.hex() for v in r.x], r.fun.hex()]))
"""


def _run_check(python, env):
    out = subprocess.run([python, "-c", CHECK], env=env, check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def _pip(python, *args):
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-input",
                    "--disable-pip-version-check", *args, str(PYTHON_DIR)], check=True)


def test_pip_install_target_and_venv(tmp_path):
    here = dict(os.environ)
    expected = _run_check(sys.executable, here)

    target = tmp_path / "target"
    _pip(sys.executable, "--target", str(target))
    env = dict(here, PYTHONPATH=str(target))
    path, *result = _run_check(sys.executable, env)
    assert Path(path).is_relative_to(target) and result == expected[1:]
    installed = target / "drivefit"
    assert (installed / "py.typed").exists() and (installed / "_core.pyi").exists()
    module, = installed.glob("_core*.so")
    assert module.stat().st_size < 8_000_000  # with debug information it is some 47 MB
    sections = subprocess.run(["readelf", "-S", str(module)], capture_output=True, text=True)
    assert sections.returncode != 0 or ".debug_info" not in sections.stdout
    metadata, = target.glob("drivefit-*.dist-info/METADATA")
    assert "License: BSD-3-Clause" in metadata.read_text()

    if not Path("/usr/bin/python3").exists():
        pytest.skip("no system interpreter for a venv")
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=False)
    python = str(env_dir / "bin" / "python")
    # The venv's interpreter runs the system's pip (it sees the system's packages).
    _pip(python)
    clean = {k: v for k, v in here.items() if k != "PYTHONPATH"}
    path, *result = _run_check(python, clean)
    assert Path(path).is_relative_to(env_dir) and result == expected[1:]


SUB_INTERPRETER = r"""
import _xxsubinterpreters as interpreters
sub = interpreters.create()
try:
    interpreters.run_string(sub, "import drivefit")
    print("imported")
except interpreters.RunFailedError as e:
    print("refused" if "ImportError" in str(e) else e)
import numpy as np, drivefit
print(drivefit.level_search_multi(np.zeros((2, 16, 16)), np.zeros(2), np.zeros((2, 16, 16)),
                                  np.zeros(2)).shape)
"""


def test_a_sub_interpreter_is_refused_at_import_and_the_main_one_works():
    pytest.importorskip("_xxsubinterpreters")
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", SUB_INTERPRETER],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["refused", "(8,)"], done.stdout
