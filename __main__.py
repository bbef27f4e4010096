"""Runs one module of the project's Python package as a program, from any folder:

    python3 ROOT MODULE [ARGS...]      e.g. python3 . tests.e2e.run --linux build/native/...

which is `python3 -m MODULE [ARGS...]` run from the root, with the caller's folder kept as the
working folder. Python puts ROOT (this file's folder) first on the module path itself, so the
package (tools.harness, tests.e2e, tests.web, benchmarks) is found with no path set by hand. The
entry files (tests/e2e/run, benchmarks/run, tools/testenv, tools/wine-run, tools/wine-ctest) and
CTest call it so."""

import runpy
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
    sys.exit("usage: python3 ROOT MODULE [ARGS...] (e.g. python3 . tests.e2e.run --help)")
del sys.argv[0]
runpy.run_module(sys.argv[0], run_name="__main__", alter_sys=True)
