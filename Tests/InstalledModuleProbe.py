#!/usr/bin/env python3
"""Loads an installed Quorvia plug-in module (the VST3 bundle's or the LV2 bundle's .so) and
prints the path of the standalone application it would start, as the module itself decides it.

    InstalledModuleProbe.py MODULE.so
"""
import ctypes
import sys


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2

    try:
        module = ctypes.CDLL(sys.argv[1])
    except OSError as error:
        print(f"cannot load {sys.argv[1]}: {error}", file=sys.stderr)
        return 1

    ask = module.QuorviaStandalonePath
    ask.argtypes = [ctypes.c_char_p, ctypes.c_int]
    ask.restype = ctypes.c_int

    size = ask(None, 0) + 1
    buffer = ctypes.create_string_buffer(size)
    ask(buffer, size)
    print(buffer.value.decode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
