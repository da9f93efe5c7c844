// The nearest-centroid search of the cluster decomposition, in every lane width, against the
// search written out bin by bin: equal distances keep the lower centroid, NaN never wins, a bin
// whose every distance is NaN goes to centroid 0.
#include <limits>
#include <random>

#include "check.hpp"
#include "gabor/frame_table.hpp"

namespace {

using ostrel::gabor::CentroidSearch;
using ostrel::gabor::FrameTable;

// The plain reference for one search, returning a label for each bin. The best distance starts at
// infinity and only a strictly smaller one replaces it, so an infinite distance cannot win either,
// and a bin with no finite distance keeps label 0.
std::vector<std::int32_t> written_out(const CentroidSearch &s) {
    std::vector<std::int32_t> labels(static_cast<std::size_t>(s.bins));
    for (std::int64_t f = 0; f < s.bins; ++f) {
        std::int64_t best = 0;
        double best_distance = std::numeric_limits<double>::infinity();
        for (std::int64_t c = 0; c < s.clusters; ++c) {
            // The feature difference is taken in float and widened before squaring. The labels are
            // compared exactly, so taking it in double, or adding the three terms of the distance
            // in another order, could round a near tie the other way.
            const double d1 = static_cast<double>(s.frequency[f] - s.centroid_frequency[c]);
            const double d2 = static_cast<double>(s.amplitude[f] - s.centroid_amplitude[c]);
            const double d = (s.time_term[c] + d1 * d1) + d2 * d2;
            if (d < best_distance) {
                best_distance = d;
                best = c;
            }
        }
        labels[f] = static_cast<std::int32_t>(best);
    }
    return labels;
}

}  // namespace

KERNEL_TEST(nearest_centroids_agree_with_the_search_written_out_in_every_lane_width) {
    std::vector<const FrameTable *> tables = {&ostrel::gabor::plain_frame_table()};
    if (const FrameTable *t = ostrel::gabor::avx2_frame_table()) tables.push_back(t);
    if (const FrameTable *t = ostrel::gabor::avx512_frame_table()) tables.push_back(t);
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<float> feature(-2.0f, 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The bin counts sit just below, at and just above 8, and 33 and 65 leave one bin over after
    // whole groups of 8, 16 or 32, so the tail of each lane loop is covered.
    for (std::int64_t bins : {1, 7, 8, 9, 33, 65}) {
        for (std::int64_t clusters : {1, 2, 3, 8, 13}) {
            std::vector<float> frequency(bins), amplitude(bins), c1(clusters), c2(clusters);
            std::vector<double> time_term(clusters);
            for (float &v : frequency) v = feature(rng);
            for (float &v : amplitude) v = feature(rng);
            for (std::int64_t c = 0; c < clusters; ++c) {
                c1[c] = feature(rng);
                c2[c] = feature(rng);
                time_term[c] = static_cast<double>(feature(rng)) * feature(rng);
            }
            // Ties: a centroid repeated, and bins sitting on one; NaN and infinite features.
            if (clusters >= 3) {
                // Centroid 2 becomes an exact copy of centroid 0, so its distance is never
                // strictly smaller and label 2 must not appear.
                c1[2] = c1[0];
                c2[2] = c2[0];
                time_term[2] = time_term[0];
                frequency[0] = c1[1];
                amplitude[0] = c2[1];
            }
            // With one bin this is bin 0, whose distances are then all NaN.
            amplitude[bins / 2] = nan;
            if (bins > 2) frequency[bins - 1] = inf;
            // This makes centroid 1 NaN for every bin, even for bin 0, whose features may equal
            // its own.
            if (clusters >= 2) time_term[1] = std::numeric_limits<double>::quiet_NaN();
            CentroidSearch search;
            search.bins = bins;
            search.frequency = frequency.data();
            search.amplitude = amplitude.data();
            search.clusters = clusters;
            search.time_term = time_term.data();
            search.centroid_frequency = c1.data();
            search.centroid_amplitude = c2.data();
            const std::vector<std::int32_t> want = written_out(search);
            for (const FrameTable *table : tables) {
                // No reference label is negative, so a bin the kernel leaves unwritten keeps -1
                // and fails the comparison.
                std::vector<std::int32_t> labels(static_cast<std::size_t>(bins), -1);
                table->nearest_centroids(search, labels.data());
                CHECK(labels == want);
            }
        }
    }
}
