"""The end-to-end tests' fixtures and helpers, shared by the three programs' tests: src/test_support/e2e."""
import pathlib, sys
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "test_support" / "e2e"))
from fixtures import *  # noqa: E402,F401,F403
