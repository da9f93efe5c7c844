import numpy as np
import pytest


@pytest.fixture
def seasonal_series():
    """A realistic monthly-like series: slow trend, yearly cycle with a harmonic, noise."""
    rng = np.random.default_rng(2024)
    t = np.arange(480, dtype=np.float64)
    return (
        50.0
        + 0.03 * t
        + 4.0 * np.sin(2 * np.pi * t / 12)
        + 1.5 * np.cos(4 * np.pi * t / 12)
        + rng.normal(0.0, 0.8, t.size)
    )
