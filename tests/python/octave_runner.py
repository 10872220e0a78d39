"""Plug-in calls in Octave, for comparison with the Python package.

Cases are collected first and run in one Octave session (octave_cases.m),
in the order they were added; each starts from the stream state it was
given and records its results (or its error's identifier) and the state
after it.
"""

import os
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent


@dataclass
class OctaveOutcome:
    identifier: str = None        # None: the call returned
    results: list = field(default_factory=list)
    state: np.ndarray = None      # rand("state") after the call


class OctaveSession:
    def __init__(self, mex_dir, octave="octave-cli", env=None):
        self.mex_dir = str(mex_dir)
        self.octave = octave
        self.env = env
        self._cases = []

    def add(self, plugin, args, state=None, results=1):
        """Queues plugin(*args) from rand("state", state); returns its index.
        An argument is text (a str) or an array of doubles; a struct result
        comes back as its counts (evaluations, starts, threads)."""
        args = [a if isinstance(a, str) else np.asarray(a, dtype=np.float64) for a in args]
        self._cases.append((plugin, args, state, results))
        return len(self._cases) - 1

    def run(self):
        with tempfile.TemporaryDirectory() as folder:
            for n, (plugin, args, state, results) in enumerate(self._cases):
                words = [len(plugin), *map(ord, plugin), len(args)]
                for a in args:
                    if isinstance(a, str):
                        words += [-1, len(a), *map(ord, a)]
                        continue
                    dims = a.shape if a.ndim >= 2 else (a.size, 1)
                    words += [len(dims), *dims, *a.ravel(order="F")]
                words += [state is not None, *([] if state is None else np.asarray(state, float))]
                words.append(results)
                np.asarray(words, dtype="<f8").tofile(os.path.join(folder, f"case{n:05d}.in"))
            script = f"addpath('{self.mex_dir}'); addpath('{HERE}'); octave_cases('{folder}')"
            subprocess.run([self.octave, "--no-history", "--no-init-file", "--no-gui", "--quiet",
                            "--eval", script], check=True, env=self.env)
            return [self._read(os.path.join(folder, f"case{n:05d}.out"))
                    for n in range(len(self._cases))]

    @staticmethod
    def _read(path):
        data = np.fromfile(path, dtype="<f8")
        pos = 0

        def take(count):
            nonlocal pos
            out = data[pos:pos + count]
            pos += count
            return out

        text = "".join(map(chr, take(int(take(1)[0])).astype(int)))
        outcome = OctaveOutcome(identifier=text[1:] if text.startswith("!") else None)
        for _ in range(int(take(1)[0])):
            outcome.results.append(take(int(take(1)[0])).copy())
        outcome.state = take(625).astype(np.uint32)
        return outcome
