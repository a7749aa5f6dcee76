"""Fixtures of the package's tests: a settings folder of the session's own,
pictures made here, and peer programs run without the sanitizer runtime."""

import os
import subprocess
import sys
import tempfile

import numpy as np
import pytest

# Settings and per-user files of this run only, before the package reads them.
_home = tempfile.mkdtemp(prefix="lumograph-test-")
os.environ["XDG_CONFIG_HOME"] = os.path.join(_home, "config")
os.environ["XDG_DATA_HOME"] = os.path.join(_home, "data")
# The modules' X shells get a private server of the run's own.
os.environ.pop("PLUGHOST_DISPLAY", None)

PLUGHOST = os.environ.get("PLUGHOST", "")


def peer_env():
    """The environment for programs that are not the package: without the
    preloaded sanitizer runtime (plughost carries its own)."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def run(*args, check=True):
    return subprocess.run([str(a) for a in args], env=peer_env(), capture_output=True, text=True, check=check)


def plughost(*args, check=True):
    if not PLUGHOST:
        pytest.skip("PLUGHOST names no plughost")
    return run(PLUGHOST, *args, check=check)


def picture(h=64, w=96, channels=3, seed=1):
    """A smooth picture with detail: gradients, rings and a little noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    r = np.hypot(y - h / 2, x - w / 3)
    planes = [
        128 + 100 * np.sin(r / 5.0),
        255 * x / max(w - 1, 1),
        255 * y / max(h - 1, 1),
        255 - 200 * (r / r.max()),
    ]
    out = np.stack(planes[:channels], axis=2) + rng.normal(0, 6, (h, w, channels))
    out = np.clip(out, 0, 255).astype(np.uint8)
    return out[:, :, 0] if channels == 1 else out


@pytest.fixture
def tmp(tmp_path):
    return tmp_path
