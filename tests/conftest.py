import pathlib
import sys

import pytest

# scripts/test puts the built module on PYTHONPATH; fall back to the default build folder.
_default = pathlib.Path(__file__).resolve().parent.parent / "build" / "release" / "python"
if _default.is_dir() and str(_default) not in sys.path:
    sys.path.append(str(_default))

CONFORMANCE = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "conformance"


def conformance_path(name):
    """The folder or file `name` of the shared conformance data (e.g. "jmespath").

    Skips the calling test when that data set is absent, with the same reason as the C++ suites;
    a file missing from a data set that is present is left for the test to fail on.
    """
    path = CONFORMANCE / name
    top = CONFORMANCE / pathlib.PurePath(name).parts[0]
    if not top.exists():
        pytest.skip(f"conformance data not found at {top}")
    return path


@pytest.fixture(scope="session")
def velmora():
    import _velmora

    return _velmora
