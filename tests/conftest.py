import pathlib
import sys

import pytest

# scripts/test puts the built module on PYTHONPATH; fall back to the default build folder.
_default = pathlib.Path(__file__).resolve().parent.parent / "build" / "release" / "python"
if _default.is_dir() and str(_default) not in sys.path:
    sys.path.append(str(_default))

CONFORMANCE = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "conformance"


@pytest.fixture(scope="session")
def velmora():
    import _velmora

    return _velmora
