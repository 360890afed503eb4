"""The type stubs beside the module describe it: every function and method they name
exists and takes each keyword they give at the default they give, and its help
explains each argument."""

import ast
from pathlib import Path

import pytest

from conftest import mattrim, np

STUBS = ast.parse(Path(mattrim.__file__).with_name("mattrim.pyi").read_text())
IMAGE = np.zeros((8, 8, 4), np.uint8)


def functions():
    for node in STUBS.body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, mattrim, node
        if isinstance(node, ast.ClassDef):
            for item in node.body:
                if isinstance(item, ast.FunctionDef) and item.name != "__init__" and not (
                        item.decorator_list):
                    yield f"{node.name}.{item.name}", getattr(mattrim, node.name)(), item


@pytest.mark.parametrize("name,owner,node", list(functions()), ids=lambda v: str(v))
def test_stub_matches_the_module(name, owner, node):
    function = getattr(owner, node.name)
    positional = [a.arg for a in node.args.args if a.arg != "self"]
    defaults = {a.arg: ast.literal_eval(d) for a, d in zip(node.args.kwonlyargs,
                                                          node.args.kw_defaults)}
    values = {"image": IMAGE, "choke": 0}
    function(*[values[a] for a in positional], **defaults)
    doc = function.__doc__
    for argument in positional + list(defaults):
        assert f"\n{argument} " in doc or f"{argument}  " in doc, f"help({name}) skips {argument}"


def test_stub_names_what_the_module_has():
    named = {n.name for n in STUBS.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    public = {n for n in dir(mattrim) if not n.startswith("_")}
    assert named == public
