"""The compiled searches live in the process's main interpreter only.

Their binding layer keeps state for the whole process that a second
interpreter's import would wait for forever, so there it is refused.
"""

import importlib


def _interpreter_id(value):
    return value[0] if isinstance(value, tuple) else value  # (id, whence) on newer Pythons


def refuse_subinterpreters():
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            interpreters = importlib.import_module(name)
        except ImportError:
            continue
        current = _interpreter_id(interpreters.get_current())
        if current != _interpreter_id(interpreters.get_main()):
            raise ImportError("drivefit runs in the main interpreter only; it cannot be "
                              "imported in a sub-interpreter")
        return
