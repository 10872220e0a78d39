"""Builds drivefit._core with the project's CMake build (setuptools drives it).

    /usr/bin/python3 -m pip install --no-build-isolation ./python

The C++ sources are those of the repository this folder sits in
(DRIVEFIT_SOURCE_DIR names another checkout). Needs cmake, g++, python3-dev,
pybind11-dev, python3-numpy and libblas-dev; CMAKE_BUILD_PARALLEL_LEVEL sets
the build's processes.
"""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = Path(os.environ.get("DRIVEFIT_SOURCE_DIR", HERE.parent)).resolve()


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        output = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run([
            "cmake", "-S", str(SOURCE), "-B", str(build),
            # Optimised and stripped; the flags that keep the results' bits
            # (-ffp-contract=off, no fast-math) hold for every build type.
            "-DCMAKE_BUILD_TYPE=Release",
            "-DDRIVEFIT_BUILD_MEX=OFF", "-DDRIVEFIT_BUILD_TESTS=OFF", "-DDRIVEFIT_BUILD_BENCH=OFF",
            "-DDRIVEFIT_BUILD_PYTHON=ON", "-DDRIVEFIT_PYTHON_PACKAGE_BUILD=ON",
            f"-DPython_EXECUTABLE={sys.executable}", f"-DDRIVEFIT_PYTHON_OUTPUT_DIR={output}",
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "--target", "drivefit_python",
                        "-j", jobs], check=True)
        if not Path(self.get_ext_fullpath(ext.name)).exists():
            sys.exit(f"the build did not write {self.get_ext_fullpath(ext.name)}")


setup(ext_modules=[Extension("drivefit._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
