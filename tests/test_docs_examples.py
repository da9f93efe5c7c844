"""Every Python example in the README and in docs/ runs, and prints what the text shows.

A page's ```python blocks run in order in one namespace, so a later block may use what an
earlier one made. A ```text block that follows a python block (blank lines between allowed) is
that block's printed output and must match it line for line (trailing blanks ignored). The blocks
run from the repository's root, as the pages tell a reader to run them (docs/choosing-parameters.md
runs examples/train_cluster_model.py), with NumPy's BLAS on one thread: the exact SSA and MSSA of
that page's hourly series run an SVD of a 336 x 17,137 matrix, 0.6 s on one thread and up to 30 s
on many while the machine's other cores are busy.
"""

import contextlib
import io
import re
from pathlib import Path

import pytest
from threadpoolctl import threadpool_limits

import _ostrel_native as native

ROOT = Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
FUNCTIONS = [name for name in vars(native) if not name.startswith("__")]


def examples(path):
    """(line number, code, expected output or None) for every python block of a page."""
    lines = path.read_text().splitlines()
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != "```python":
            i += 1
            continue
        start = i + 1
        end = lines.index("```", start)
        code = "\n".join(lines[start:end])
        i = end + 1
        while i < len(lines) and not lines[i].strip():
            i += 1
        expected = None
        if i < len(lines) and lines[i].strip() == "```text":
            close = lines.index("```", i + 1)
            expected = lines[i + 1 : close]
            i = close + 1
        found.append((start + 1, code, expected))
    return found


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_examples_run_and_print_what_the_page_shows(page, monkeypatch):
    monkeypatch.chdir(ROOT)
    blocks = examples(page)
    assert blocks, f"{page.name} has no python example"
    namespace = {"__name__": "__main__"}
    for line, code, expected in blocks:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), threadpool_limits(limits=1, user_api="blas"):
            exec(compile(code, f"{page.name}:{line}", "exec"), namespace)
        if expected is not None:
            got = [text.rstrip() for text in printed.getvalue().splitlines()]
            want = [text.rstrip() for text in expected]
            assert got == want, f"{page.name}, example at line {line}"


def called_functions(pages):
    code = "\n".join(code for page in pages for _, code, _ in examples(page))
    return {name for name in FUNCTIONS if re.search(rf"\b{name}\(", code)}


@pytest.mark.parametrize("pages", [PAGES[:1], PAGES[1:]], ids=["README.md", "docs"])
def test_every_function_has_an_example(pages):
    assert called_functions(pages) == set(FUNCTIONS)
