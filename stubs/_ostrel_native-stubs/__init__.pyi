"""Native C++ kernels for Ostrel."""

# Types for editors and type checkers. The module itself carries no annotations beyond the
# generated signature lines, so the result dictionaries are described here as TypedDicts; they
# exist only for type checking (import them under `if TYPE_CHECKING:`).

from collections.abc import Iterable, Sequence
from typing import Any, Literal, NotRequired, Protocol, TypeAlias, TypedDict, type_check_only

import numpy as np
from numpy.typing import ArrayLike, NDArray

# An integer argument: 32 bits signed (0 .. 2**32 - 1 for a seed); a float is refused.
_Int: TypeAlias = int | np.integer[Any]
# A real argument: any int or float, NumPy scalars included.
_Float: TypeAlias = float | np.floating[Any] | np.integer[Any]

@type_check_only
class _SupportsArray(Protocol):
    def __array__(self) -> np.ndarray[Any, Any]: ...

# Arrays other than the series (windows, the cluster model, spectra): an array or nested
# numbers, never a string.
_RealVector: TypeAlias = _SupportsArray | Sequence[float]
_RealMatrix: TypeAlias = _SupportsArray | Sequence[Sequence[float]] | Sequence[_SupportsArray]
_ComplexMatrix: TypeAlias = _SupportsArray | Sequence[Sequence[complex]] | Sequence[_SupportsArray]

_Float64Array: TypeAlias = NDArray[np.float64]

# ---------------------------------------------------------------------------------------------
# Result dictionaries, keys in the order the functions insert them.

@type_check_only
class SsaMeta(TypedDict):
    method: Literal["SSA_NATIVE"]
    window: int
    rank: int
    components: int
    singular_values: list[float]
    trend_components: list[int]
    season_components: list[int]
    native_solver: Literal["numpy-svd", "thick-restart-lanczos", "power-iteration"]
    speed_mode: str

@type_check_only
class SsaResult(TypedDict):
    trend: _Float64Array
    season: _Float64Array
    residual: _Float64Array
    meta: SsaMeta

@type_check_only
class StdComponents(TypedDict):
    average_seasonal_shape: NotRequired[_Float64Array]
    dispersion: _Float64Array
    seasonal_shape: _Float64Array

@type_check_only
class StdMeta(TypedDict):
    method: Literal["STD_NATIVE", "STDR_NATIVE"]
    period: int
    n_cycles: int
    incomplete_cycle: bool

@type_check_only
class StdResult(TypedDict):
    trend: _Float64Array
    season: _Float64Array
    residual: _Float64Array
    components: StdComponents
    meta: StdMeta

@type_check_only
class MaBaselineParams(TypedDict):
    trend_window: int
    season_period: int | None

@type_check_only
class MaBaselineMeta(TypedDict):
    method: Literal["MA_BASELINE_NATIVE"]
    params: MaBaselineParams

@type_check_only
class MaBaselineResult(TypedDict):
    trend: _Float64Array
    season: _Float64Array
    residual: _Float64Array
    meta: MaBaselineMeta

@type_check_only
class MssaComponents(TypedDict):
    modes: _Float64Array

@type_check_only
class MssaMeta(TypedDict):
    method: Literal["MSSA_NATIVE"]
    window: int
    rank: int
    n_channels: int
    singular_values: list[float]
    trend_components: list[int]
    season_components: list[int]
    dominant_frequencies: list[float]
    native_solver: Literal["numpy-svd", "thick-restart-lanczos", "power-iteration"]
    speed_mode: str

@type_check_only
class MssaResult(TypedDict):
    trend: _Float64Array
    season: _Float64Array
    residual: _Float64Array
    components: MssaComponents
    meta: MssaMeta

@type_check_only
class VmdComponents(TypedDict):
    modes: _Float64Array

@type_check_only
class VmdMeta(TypedDict):
    method: Literal["VMD_NATIVE"]
    iterations: int
    omega: list[float]

@type_check_only
class VmdResult(TypedDict):
    modes: _Float64Array
    omega: _Float64Array
    components: VmdComponents
    meta: VmdMeta

@type_check_only
class GaborClusterMeta(TypedDict):
    method: Literal["GABOR_CLUSTER_NATIVE"]
    n_clusters: int
    used_clusters: list[int]
    max_clusters: int | None

@type_check_only
class GaborClusterResult(TypedDict):
    trend: _Float64Array
    season: _Float64Array
    residual: _Float64Array
    components: dict[str, _Float64Array]
    meta: GaborClusterMeta

# ---------------------------------------------------------------------------------------------
# The eight functions, in the module's order.

def ssa_decompose(
    y: ArrayLike,
    window: _Int,
    rank: _Int,
    trend_components: Iterable[_Int] = [],
    season_components: Iterable[_Int] = [],
    fs: _Float = 1.0,
    primary_period: _Float | None = None,
    season_freq_tol_ratio: _Float = 0.25,
    trend_freq_threshold: _Float | None = None,
    speed_mode: Literal["exact", "fast"] = "exact",
    power_iterations: _Int = 12,
    seed: _Int = 42,
) -> SsaResult:
    """Singular spectrum analysis of a 1-D series of N >= 4 samples: embeds it in its window x
    (N - window + 1) trajectory matrix (2 <= window < N), takes up to `rank` eigentriples ("exact":
    the leading triples of the SVD to rounding, by NumPy's SVD on small matrices and by Lanczos
    bidiagonalisation on FFT products, in O(N (rank + 16)) memory, on larger ones, as
    meta["native_solver"] says; "fast": seeded power iteration, which mixes cycles of similar
    amplitude) and sums the elementary components named
    by `trend_components` and `season_components`; with both empty, components 0-1 form the trend
    and 2-3 the season, or, when `primary_period` (in 1/`fs` units) is given, each component goes
    by its dominant frequency. Returns float64 arrays "trend", "season" and "residual" of shape
    (N,) and a "meta" dict with the singular values and the index lists used."""

def std_decompose(
    y: ArrayLike,
    period: _Int | None = None,
    variant: Literal["STD", "STDR"] = "STD",
    max_period_search: _Int = 128,
    eps: _Float = 1e-12,
) -> StdResult:
    """Cuts a 1-D series into cycles of `period` samples (None: the period of the strongest DFT
    bin, at most `max_period_search`) and describes each cycle by its mean (the trend), its
    dispersion (the norm of its deviations; 0 when not above `eps`) and its shape (deviations over
    dispersion); season = shape x dispersion. "STD" keeps each cycle's own shape, so its residual
    is zero to rounding; "STDR" uses the shape averaged over all cycles. Returns float64 arrays of
    shape (N,), "components" (dispersion, seasonal_shape and, for "STDR", the (period,)
    average_seasonal_shape) and "meta" with the period used."""

def ma_baseline_decompose(y: ArrayLike, trend_window: _Int, season_period: _Int | None = None) -> MaBaselineResult:
    """Centred moving-average trend over an odd window (an even `trend_window` is raised by one,
    below 2 the trend is the series itself), the mean detrended value at each phase of
    `season_period` samples centred to zero mean (no season for None or a period <= 0), and the
    residual. Every window sum is divided by the full window, so the trend's first and last
    window // 2 values dip towards zero as if the series were zero-padded; their detrended values
    enter every phase mean, so the season depends on the series' level. Decompose y minus its
    straight-line fit (and add the line back to the trend) for a season that does not. An even
    period p with `trend_window` p is a flat p + 1 window, which leaves 1/(p + 1) of the cycle in
    the trend; windows p - 1 and p + 1 weighted (p - 1)/(2p) and (p + 1)/(2p) add up to the 2 x p
    average. Returns float64 arrays of shape (N,) and "meta" with the window and period used."""

def mssa_decompose(
    y: ArrayLike,
    window: _Int,
    rank: _Int,
    trend_components: Iterable[_Int] = [],
    season_components: Iterable[_Int] = [],
    fs: _Float = 1.0,
    primary_period: _Float | None = None,
    season_freq_tol_ratio: _Float = 0.25,
    trend_freq_threshold: _Float | None = None,
    speed_mode: Literal["exact", "fast"] = "exact",
    power_iterations: _Int = 12,
    seed: _Int = 42,
) -> MssaResult:
    """Multichannel singular spectrum analysis of an (N, M) array, time along axis 0 and M >= 2
    channels along axis 1, analysed together: the channels' trajectory matrices are stacked, one
    set of eigentriples is shared and each is reconstructed in every channel. Grouping follows
    `ssa_decompose`, with each component's dominant frequency taken from its channel mean.
    Returns (N, M) float64 arrays "trend", "season" and "residual", every component in
    components["modes"] of shape (R, N, M), and "meta" with the effective rank, the singular
    values and the dominant frequencies."""

def vmd_decompose(
    y: ArrayLike,
    alpha: _Float,
    tau: _Float,
    K: _Int,
    DC: _Int,
    init: _Int,
    tol: _Float,
    max_iter: _Int = 500,
    seed: _Int = 42,
) -> VmdResult:
    """Variational mode decomposition of a 1-D series of N >= 4 samples into max(K, 1) band-limited
    modes: `alpha` is the bandwidth penalty, `tau` the dual ascent step (0 for none), `DC` non-zero
    pins the first mode's centre frequency at 0, `init` chooses the start frequencies (1 evenly
    spaced, 2 random from `seed`, anything else all zero), and the iteration stops when the change
    falls to `tol` or after max(max_iter, 2) - 1 iterations. An odd-length series loses its last
    sample. Returns "modes" (K, N') float64 with N' = N rounded down to even, "omega" (1, K) centre
    frequencies in cycles per sample, and "meta" with the iteration count."""

def gabor_stft_rfft(x: ArrayLike, win_len: _Int, hop: _Int, n_fft: _Int, window: _RealVector) -> NDArray[np.complex64]:
    """Short-time Fourier transform of a 1-D series: frame i covers samples i*hop .. i*hop +
    win_len - 1 (no centring, no padding before the first sample), is multiplied by `window`
    (win_len values, used as given), zero-filled to `n_fft` >= win_len and transformed. Returns a
    complex64 array of shape (frames, n_fft // 2 + 1), frames = (N - win_len) // hop + 1 (1 when
    N < win_len); bin k is k / n_fft cycles per sample."""

def gabor_istft_rfft(
    Z: _ComplexMatrix, win_len: _Int, hop: _Int, n_fft: _Int, window: _RealVector, length: _Int
) -> NDArray[np.float64]:
    """Inverse of `gabor_stft_rfft` by windowed overlap-add: every row of `Z` (shape (frames,
    n_fft // 2 + 1), converted to complex64) is completed to a conjugate-symmetric spectrum,
    inverted, multiplied by `window` again and added at sample row * hop; the sum is divided by
    the summed squared window. Returns `length` float64 samples; samples no frame covers (or where
    the summed squared window is at most 1e-12) are 0.0."""

def gabor_cluster_decompose(
    x: ArrayLike,
    centroids: _RealMatrix,
    mu: _RealVector,
    sigma: _RealVector,
    win_len: _Int,
    hop: _Int,
    n_fft: _Int,
    window: _RealVector,
    use_log_amp: bool,
    max_clusters: _Int = -1,
    trend_freq_thr: _Float = 0.08,
) -> GaborClusterResult:
    """Splits a 1-D series with a clustering model fitted elsewhere: every bin of its
    `gabor_stft_rfft` spectrum gets the features (time, frequency, amplitude) on 0..1 scales
    (log1p of the amplitude when `use_log_amp`), standardised by `mu` and `sigma` (3 values each),
    and goes to the nearest of the (n_clusters, 3) `centroids`; the `max_clusters` most energetic
    clusters (all for a negative value) are resynthesised with `gabor_istft_rfft`. A cluster whose
    centroid frequency, de-standardised, is at most `trend_freq_thr` goes to the trend, the
    others to the season. Returns float64 arrays of shape (N,), one "Cluster_<k>" array per
    resynthesised cluster in "components", and "meta" with the clusters used. Models that
    decompose well look at frequency alone (a huge `sigma` for time and amplitude) and are
    trained with each bin weighted by its energy; see "Training a model" in docs/gabor.md."""
