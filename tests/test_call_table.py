"""The call table against the module: the cross-cutting tests trust what it says about each
function, so a signature, array argument, NumPy service or mid-call conversion it gets wrong must
fail here rather than weaken them silently."""

import ast
import re
from pathlib import Path

import pytest

import _ostrel_native as native
import argument_kinds
import call_table
from hostile import NumberValue
from swapped import real_numpy, replaced_numpy

ARRAY_ANNOTATION = re.compile(r"typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.(\w+)\]")
STUB = Path(native.__file__).resolve().parent / "_ostrel_native-stubs" / "__init__.pyi"


def signature_of(function_def):
    """(name, required, default) for each parameter of a def, which must all be
    positional-or-keyword, as the module's are."""
    args = function_def.args
    assert not args.posonlyargs and not args.kwonlyargs and args.vararg is None and args.kwarg is None
    defaults = [None] * (len(args.args) - len(args.defaults)) + [ast.literal_eval(d) for d in args.defaults]
    return [(a.arg, i < len(args.args) - len(args.defaults), d) for i, (a, d) in enumerate(zip(args.args, defaults))]


def module_signature(name):
    """The def that the module's generated signature line spells out."""
    return ast.parse(f"def {getattr(native, name).__doc__.splitlines()[0]}: pass").body[0]


def stub_signatures():
    stub = ast.parse(STUB.read_text())
    return {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}


def table_signature(name):
    return [(p.name, p.required, p.default) for p in call_table.FUNCTIONS[name].parameters]


def test_the_module_docstring_and_the_tables_function_order_are_the_modules():
    assert native.__doc__ == "Native C++ kernels for Ostrel."
    assert call_table.NAMES == [name for name in vars(native) if not name.startswith("__")]


@pytest.mark.parametrize("name", call_table.NAMES)
def test_parameters_defaults_and_array_arguments_are_the_modules(name):
    function_def = module_signature(name)
    assert signature_of(function_def) == table_signature(name)
    arrays = [
        (a.arg, found.group(1))
        for a in function_def.args.args
        if (found := ARRAY_ANNOTATION.fullmatch(ast.unparse(a.annotation)))
    ]
    assert [(a.name, a.dtype.__name__) for a in call_table.FUNCTIONS[name].arrays] == arrays


@pytest.mark.parametrize("name", call_table.NAMES)
def test_every_size_the_entry_names_has_a_source(name):
    # The fuzzing draws each axis from an extent or a parameter, and the plan probe is told each
    # plan field, so a name with neither would fail there, far from the entry that is wrong.
    function = call_table.FUNCTIONS[name]
    parameters = {p.name for p in function.parameters}
    assert all(isinstance(p.kind, argument_kinds.KINDS + (call_table.ArrayArgument,)) for p in function.parameters)
    axes = {axis for array in function.arrays for axis in array.axes if isinstance(axis, str)}
    assert axes - parameters == set(function.extents)
    assert set(function.plan) <= parameters | axes | set(function.measured)


def test_the_installed_stubs_have_the_tables_functions_parameters_and_defaults():
    # stubtest cannot see the parameters of the module's builtins; the table, checked against the
    # generated signatures above, can.
    stubbed = stub_signatures()
    assert list(stubbed) == call_table.NAMES
    for name in call_table.NAMES:
        assert signature_of(stubbed[name]) == table_signature(name), name


@pytest.mark.parametrize("case", call_table.error_cases(), ids=lambda case: case.description)
def test_each_error_case_raises_its_error(case):
    call_table.check_outcome(case, call_table.run_case(case))


def test_case_ids_are_unique_and_every_function_has_a_valid_call():
    cases = call_table.all_cases() + call_table.long_cases() + call_table.large_cases() + call_table.planned_cases()
    ids = [case.id for case in cases]
    assert len(ids) == len(set(ids))
    # The descriptions name the cases in test ids, so they must tell them apart too.
    descriptions = [case.description for case in cases]
    assert len(descriptions) == len(set(descriptions))
    assert {case.name for case in call_table.valid_cases()} == set(call_table.NAMES)
    assert {case.name for case in call_table.planned_cases()} == set(call_table.NAMES)


class CountedNumber(NumberValue):
    def __init__(self, value, parameter, seen):
        super().__init__(value)
        self.parameter, self.seen = parameter, seen

    def _side_effect(self):
        self.seen.add(self.parameter)


def _counting(attribute, seen):
    real = real_numpy(attribute)

    def call(*args, **kwargs):
        seen.add(attribute)
        return real(*args, **kwargs)

    return call


@pytest.mark.parametrize("case", call_table.valid_cases() + call_table.large_cases(), ids=lambda case: case.description)
def test_calls_use_exactly_the_services_and_conversions_they_declare(case):
    services, conversions = set(), set()
    counted = {
        parameter: CountedNumber(
            getattr(case.argument(parameter), "value", case.argument(parameter)), parameter, conversions
        )
        for parameter in case.converted
    }
    replacements = {attribute: _counting(attribute, services) for attribute in ("linalg.svd", "fft.fft", "fft.ifft")}
    with replaced_numpy(replacements):
        case.changed(case.id, counted).call()
    assert services == set(case.services)
    assert conversions == set(case.converted)
