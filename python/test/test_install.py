"""The README's command installs the package into a fresh virtual
environment, offline, from this clone; the environment imports it and runs
a module from the copy inside the package (no PYTHONPATH, no
PLUGHOST_PLUGINS)."""

import os
import subprocess
import sys

import pytest

from conftest import peer_env

SOURCE = os.environ.get("LG_SOURCE_DIR", "")
BUILD = os.environ.get("LG_BUILD_DIR", "")


@pytest.mark.skipif(not SOURCE or not BUILD, reason="LG_SOURCE_DIR and LG_BUILD_DIR name the clone and its build")
def test_fresh_virtual_environment_installs_and_runs(tmp_path):
    venv = tmp_path / "venv"
    env = peer_env()
    env.pop("PYTHONPATH", None)
    env.pop("PLUGHOST_PLUGINS", None)
    env["LUMOGRAPH_BUILD_DIR"] = BUILD
    env["PIP_NO_INDEX"] = "1"
    python = os.environ.get("LG_PYTHON", "/usr/bin/python3")
    # The README's command, as written but for the folder.
    subprocess.run([python, "-m", "venv", "--system-site-packages", str(venv)], env=env, check=True)
    install = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation", os.path.join(SOURCE, "python")],
                             env=env, capture_output=True, text=True, cwd=tmp_path)
    assert install.returncode == 0, install.stdout[-3000:] + install.stderr[-3000:]
    if os.environ.get("LD_PRELOAD"):
        env["LD_PRELOAD"] = os.environ["LD_PRELOAD"]
    script = (
        "import numpy as np, lumograph, os\n"
        "assert lumograph.__file__.startswith(%r), lumograph.__file__\n"
        "a = np.zeros((20, 30, 3), np.uint8); a[:, ::3] = 200\n"
        "out = lumograph.filter(a, 'Twirl', angle=90)\n"
        "assert out.shape == a.shape and not np.array_equal(out, a)\n"
        "print(len(lumograph.modules()), 'modules')\n" % str(venv)
    )
    ran = subprocess.run([str(venv / "bin" / "python"), "-c", script], env=env, capture_output=True, text=True,
                         cwd=tmp_path)
    assert ran.returncode == 0, ran.stderr[-3000:]
    assert int(ran.stdout.split()[0]) > 20
