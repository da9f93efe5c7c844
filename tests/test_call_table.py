"""The call table against the module: the cross-cutting tests trust what it says about each
function, so a signature, array argument, NumPy service or mid-call conversion it gets wrong must
fail here rather than weaken them silently."""

import re

import pytest

import _ostrel_native as native
import call_table
from hostile import NumberValue
from swapped import real_numpy, replaced_numpy

ARRAY_ANNOTATION = re.compile(r"typing\.Annotated\[numpy\.typing\.ArrayLike, numpy\.(\w+)\]")


def documented_parameters(function):
    """(name, required, array dtype name or None) for each parameter of the generated signature."""
    line = function.__doc__.splitlines()[0]
    inside = line[line.index("(") + 1 : line.rindex(") ->")]
    pieces, depth, start = [], 0, 0
    for i, char in enumerate(inside):
        if char in "[(":
            depth += 1
        elif char in "])":
            depth -= 1
        elif char == "," and depth == 0:
            pieces.append(inside[start:i])
            start = i + 1
    pieces.append(inside[start:])
    found = []
    for piece in pieces:
        name, _, rest = piece.strip().partition(": ")
        annotation, default, _ = rest.partition(" = ")
        array = ARRAY_ANNOTATION.fullmatch(annotation)
        found.append((name, not default, array.group(1) if array else None))
    return found


def test_the_table_has_every_function_in_the_modules_order():
    assert call_table.NAMES == [name for name in vars(native) if not name.startswith("__")]


@pytest.mark.parametrize("name", call_table.NAMES)
def test_parameters_and_array_arguments_are_the_modules(name):
    entry = call_table.FUNCTIONS[name]
    documented = documented_parameters(getattr(native, name))
    assert [(p.name, p.required) for p in entry.parameters] == [(n, required) for n, required, _ in documented]
    assert [(a.name, a.dtype.__name__) for a in entry.arrays] == [(n, dtype) for n, _, dtype in documented if dtype]


def test_case_ids_are_unique_and_every_function_has_a_valid_call():
    cases = call_table.all_cases() + call_table.long_cases() + call_table.large_cases()
    ids = [case.id for case in cases]
    assert len(ids) == len(set(ids))
    assert {case.name for case in call_table.valid_cases()} == set(call_table.NAMES)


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


@pytest.mark.parametrize("case", call_table.valid_cases() + call_table.large_cases(), ids=lambda case: case.id)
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
