"""Builds the package from the clone it sits in.

The extension, libridedu and the modules come from the clone's CMake build:
$LUMOGRAPH_BUILD_DIR when set (an existing build, used as it is after
building the package's target), else the clone's build/ folder, configured
in Release when it is not yet and brought up to date. Everything the
package needs at run time goes inside it, laid out as an installed prefix:
lumograph/lib (libraries, system resources), lumograph/lib/lumograph/plugins
(the modules).
"""

import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run(*args):
    print("lumograph:", " ".join(args), flush=True)
    subprocess.check_call(args)


def cmake_build():
    build = os.environ.get("LUMOGRAPH_BUILD_DIR")
    if build:
        build = os.path.abspath(build)
        run("cmake", "--build", build, "--target", "lumograph_python")
        return build
    build = os.path.join(ROOT, "build")
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        run("cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DLG_TESTS=OFF",
            "-DPython_EXECUTABLE=" + sys.executable)
    run("cmake", "--build", build, "-j", str(os.cpu_count() or 2))
    return build


class BuildWithCMake(build_py):
    def run(self):
        super().run()
        build = cmake_build()
        package = os.path.join(self.build_lib, "lumograph")
        with tempfile.TemporaryDirectory() as prefix:
            run("cmake", "--install", build, "--prefix", prefix)
            ext = [os.path.join(dirpath, f) for dirpath, _, files in os.walk(os.path.join(prefix, "lib"))
                   for f in files if f.startswith("_lumograph") and f.endswith(".so")]
            if not ext:
                raise SystemExit("lumograph: the build has no Python extension (is pybind11-dev installed?)")
            shutil.copy2(ext[0], package)
            lib = os.path.join(package, "lib")
            os.makedirs(lib, exist_ok=True)
            for name in os.listdir(os.path.join(prefix, "lib")):
                src = os.path.join(prefix, "lib", name)
                if os.path.isfile(src) and (".so" in name or name.endswith(".rsrc")):
                    shutil.copy2(src, lib, follow_symlinks=False)
            shutil.copytree(os.path.join(prefix, "lib", "lumograph"), os.path.join(lib, "lumograph"),
                            dirs_exist_ok=True, symlinks=True)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


def version():
    for line in open(os.path.join(ROOT, "CMakeLists.txt")):
        if line.startswith("project("):
            return line.split("VERSION")[1].split()[0]
    return "0"


setup(
    version=version(),
    packages=["lumograph"],
    package_data={"lumograph": ["*.pyi", "py.typed"]},
    cmdclass={"build_py": BuildWithCMake},
    distclass=BinaryDistribution,
    zip_safe=False,
)
