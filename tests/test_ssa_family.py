"""What ssa_decompose and mssa_decompose share, as tables over (function, input shape): the same
grouping rules, solvers and reference agreement on one series of shape (n,) or on channels of
shape (n, m). What only one of them has (MSSA's channel checks, SSA's grouping sweeps) stays in
test_ssa.py and test_mssa.py."""

import dataclasses
from typing import Callable

import numpy as np
import pytest

import _ostrel_native as native
import ssa_reference as ref
from compare import differences
from ssa_inputs import channels, close, realistic


@dataclasses.dataclass(frozen=True)
class Family:
    name: str
    decompose: Callable
    reference: Callable
    inputs: Callable  # (n, seed) -> an input of that many samples

    def __repr__(self):
        return self.name


SSA = Family("ssa", native.ssa_decompose, ref.ssa, lambda n, seed=3: realistic(n, seed))
MSSA = Family("mssa", native.mssa_decompose, ref.mssa, lambda n, seed=5, m=2: channels(n, m, seed))


def component_count(result):
    meta = result["meta"]
    return meta["components"] if "components" in meta else result["components"]["modes"].shape[0]


@pytest.mark.parametrize("mode", ["exact", "fast"])
@pytest.mark.parametrize("period", [None, 12])
@pytest.mark.parametrize("family, shape, window, rank", [(SSA, (50,), 10, 5), (MSSA, (30, 2), 6, 4)])
def test_zero_input_has_no_components(family, shape, window, rank, mode, period):
    y = np.zeros(shape)
    r = family.decompose(y, window, rank, speed_mode=mode, primary_period=period)
    meta = r["meta"]
    assert component_count(r) == 0 and meta["singular_values"] == []
    assert meta["trend_components"] == [] and meta["season_components"] == []
    for key in ("trend", "season", "residual"):
        np.testing.assert_array_equal(r[key], y)


# K = n - window + 1 is odd in both rows, so the random stream's cached deviate carries over from
# one component to the next.
@pytest.mark.parametrize("family, y, window, rank", [(SSA, realistic(151), 40, 6), (MSSA, channels(75, 2), 15, 5)])
def test_fast_mode_depends_only_on_its_arguments_and_sweeps_at_least_twice(family, y, window, rank):
    runs = [family.decompose(y, window, rank, speed_mode="fast", power_iterations=p) for p in (0, 1, 2, 2, -4)]
    for r in runs[1:]:
        assert not differences(r, runs[0])
    three = family.decompose(y, window, rank, speed_mode="fast", power_iterations=3)
    other_seed = family.decompose(y, window, rank, speed_mode="fast", seed=7)
    assert three["meta"]["singular_values"] != runs[0]["meta"]["singular_values"]
    assert other_seed["meta"]["singular_values"] != runs[0]["meta"]["singular_values"]


EXPLICIT_LISTS = [
    (SSA, 80, 20, 3, [0, 9], []),
    (SSA, 80, 20, 3, [0, 0], []),
    (SSA, 80, 20, 3, [-1], []),
    (SSA, 80, 20, 3, [], [1]),
    (SSA, 80, 20, 3, [7], [7]),
    (SSA, 80, 20, 3, [2, 0, 2], [1, -3, 1]),
    (MSSA, 60, 12, 3, [0, 0], []),
    (MSSA, 60, 12, 3, [5], []),
    (MSSA, 60, 12, 3, [], [2, -1]),
    (MSSA, 60, 12, 3, [1], [1, 4]),
]


@pytest.mark.parametrize("family, n, window, rank, trend, season", EXPLICIT_LISTS)
def test_explicit_lists_are_used_and_reported_unchanged(family, n, window, rank, trend, season):
    # Given lists, the frequency arguments are never read, whatever they hold.
    y = family.inputs(n)
    r = family.decompose(
        y,
        window,
        rank,
        trend_components=trend,
        season_components=season,
        primary_period="unused",
        trend_freq_threshold=object(),
    )
    assert r["meta"]["trend_components"] == trend and r["meta"]["season_components"] == season
    parts = np.array(family.reference(y, window, rank)["components"])
    close(r["trend"], sum((parts[i] for i in trend if 0 <= i < rank), np.zeros(y.shape)), 10.0)
    close(r["season"], sum((parts[i] for i in season if 0 <= i < rank), np.zeros(y.shape)), 10.0)
    close(r["trend"] + r["season"] + r["residual"], y, 10.0)


SSA_REFERENCE_SETTINGS = [
    {},
    {"primary_period": 12},
    {"primary_period": 12.0, "season_freq_tol_ratio": 0.5, "trend_freq_threshold": 0.01},
    {"primary_period": 6, "fs": 2.0},
    {"trend_components": [0, 1, 1], "season_components": [2, 3, 12]},
]
MSSA_REFERENCE_SETTINGS = [
    {},
    {"primary_period": 12},
    {"primary_period": 12, "trend_freq_threshold": 0.02, "season_freq_tol_ratio": 0.1, "fs": 1.0},
    {"primary_period": 1.0, "fs": 12.0},
    {"season_components": [3, 2, 2]},
]
REFERENCE_CASES = [
    pytest.param(SSA, realistic(n, seed=n), window, rank, settings, id=f"ssa-{n}-{window}-{rank}-{i}")
    for n, window, rank in [(240, 48, 10), (151, 60, 8), (97, 90, 5)]
    for i, settings in enumerate(SSA_REFERENCE_SETTINGS)
] + [
    pytest.param(MSSA, channels(n, m, seed=n + m), window, rank, settings, id=f"mssa-{n}x{m}-{window}-{rank}-{i}")
    for n, m, window, rank in [(144, 3, 24, 8), (97, 2, 30, 6), (60, 4, 55, 5)]
    for i, settings in enumerate(MSSA_REFERENCE_SETTINGS)
]


@pytest.mark.parametrize("mode", ["exact", "fast"])
@pytest.mark.parametrize("family, y, window, rank, settings", REFERENCE_CASES)
def test_matches_numpy_reference(family, y, window, rank, settings, mode):
    r = family.decompose(y, window, rank, speed_mode=mode, **settings)
    expected = family.reference(y, window, rank, speed_mode=mode, **settings)
    scale = np.max(np.abs(y))
    meta = r["meta"]
    np.testing.assert_allclose(meta["singular_values"], expected["singular_values"], rtol=1e-9)
    assert meta["trend_components"] == expected["trend_components"]
    assert meta["season_components"] == expected["season_components"]
    if family is MSSA:
        assert meta["dominant_frequencies"] == expected["dominant_frequencies"]
        close(r["components"]["modes"], np.array(expected["components"]), scale)
    for key in ("trend", "season", "residual"):
        close(r[key], expected[key], scale)
    close(r["trend"] + r["season"] + r["residual"], y, scale)
