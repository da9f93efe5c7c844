"""Demo section: the Gabor spectrogram and a cluster decomposition with a trained model.

The model comes from examples/train_cluster_model.py, trained on synthetic monthly series with
a known trend and season (not on the record itself): five clusters of the bins' frequency
feature, each bin weighted by its energy. Its centroids settle at zero frequency, a slow
quarter-cycle per year, the yearly cycle, its half-year harmonic and the broadband rest. The four
most energetic clusters of the record are resynthesised (low-frequency ones form the trend, the
others the season); the weakest, the broadband rest, stays in the residual.
"""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed
from train_cluster_model import (
    MAX_CLUSTERS,
    N_FFT,
    WIN_LEN,
    WINDOW,
    centre_series,
    centroid_frequencies,
    hop_for,
    train_monthly_model,
)


def results(series, period):
    assert period == 12, "the model and the transform are made for monthly series"
    hop = hop_for(len(series))  # a hop that divides len - win_len leaves no uncovered tail
    model, train_seconds = timed(train_monthly_model, calls=0)
    centroids, mu, sigma = model

    # The level (about 340 ppm) would swamp every low bin through the window's leakage; the series
    # is analysed about its mean, which goes back into the trend.
    centred, level = centre_series(series)
    Z, stft_seconds = timed(lambda: native.gabor_stft_rfft(centred, WIN_LEN, hop, N_FFT, WINDOW))
    r, seconds = timed(
        lambda: native.gabor_cluster_decompose(
            centred, centroids, mu, sigma, WIN_LEN, hop, N_FFT, WINDOW, True, MAX_CLUSTERS
        )
    )
    per_year = centroid_frequencies(*model) * 0.5 * period  # the feature's 1 is 0.5 cycles per month
    used = r["meta"]["used_clusters"]
    left_out = [c for c in range(len(centroids)) if c not in used]

    def spectrogram(ax):
        import matplotlib.patheffects as effects
        from matplotlib.colors import LogNorm

        # |Z| is an unscaled windowed sum: a sine of amplitude A puts about A * sum(w) / 2 into its
        # bin, and bin 0 (and the last, for an even n_fft) the frame's weighted mean times sum(w).
        # Scaled back, each bin reads as the amplitude in ppm of a sine at its frequency.
        scale = np.full(Z.shape[1], 2.0 / WINDOW.sum())
        scale[0] = 1.0 / WINDOW.sum()
        if N_FFT % 2 == 0:
            scale[-1] = 1.0 / WINDOW.sum()
        amplitude = np.abs(Z) * scale
        # Each bin is drawn centred on its frequency (bin k at k * df cycles per year), each frame
        # on its middle sample (frame i covers i * hop .. i * hop + WIN_LEN - 1).
        df = period / N_FFT
        top = 0.5 * period + df / 2
        middle = (WIN_LEN - 1) / 2
        extent = [middle - hop / 2, middle + (len(Z) - 0.5) * hop, -df / 2, top]
        image = ax.imshow(
            amplitude.T,
            aspect="auto",
            origin="lower",
            cmap="magma",
            extent=extent,
            interpolation="nearest",
            norm=LogNorm(vmin=0.01, vmax=float(amplitude.max()), clip=True),
        )
        # Dashes with a dark outline show on the bright trend row as on the dark noise.
        outline = [effects.withStroke(linewidth=3.0, foreground="black")]
        for c, f in enumerate(per_year):
            kept = c in used
            ax.axhline(f, color="white" if kept else "tab:cyan", lw=1.3, ls="--", path_effects=outline)
        ax.set_ylim(-df / 2, top)
        ax.set_ylabel("cycles per year")
        ax.set_xlim(0, len(series))
        ax.figure.colorbar(image, ax=ax, label="a sine's amplitude, ppm\n(2|Z|/Σw; bin 0: |Z|/Σw)")

    centres = ", ".join(f"{round(f, 2) + 0.0:.2f}" for f in per_year)  # + 0.0: no "-0.00"
    notes = (
        f"model trained on 20 synthetic monthly series in {train_seconds:.2f} s (examples/train_cluster_model.py): "
        f"{len(centroids)} clusters on frequency, centroids at {centres} "
        f"cycles/year; kept the {MAX_CLUSTERS} most energetic {used}, cluster {left_out} (the broadband rest) "
        f"left in the residual; STFT {Z.shape[0]}x{Z.shape[1]} in {stft_seconds * 1e3:.2f} ms"
    )
    return [
        DemoResult(
            "Gabor clusters",
            seconds,
            r["trend"] + level,
            r["season"],
            r["residual"],
            notes,
            figure_label="Gabor clusters, model trained on synthetic series",
            # The first and last samples are reached by few frames, and only through their windows'
            # low edge weights (0.08 at the very end): the resynthesised clusters are least exact
            # there, and the trend hooks away from the record.
            trend_ends=WIN_LEN // 4,
            end_note=f"{WIN_LEN // 4} months at each end, reached by window edges only",
            extra_panels=[
                (
                    "spectrogram of the record about its mean; dashed: the model's centroids "
                    "(white kept, cyan left in the residual)",
                    spectrogram,
                )
            ],
        )
    ]
