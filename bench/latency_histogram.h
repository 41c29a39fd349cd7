// Latencies of many deliveries in little memory: buckets of equal width within each power of two,
// 64 to a power, so that every quantile is exact to within 1/64 of its value.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

class LatencyHistogram {
public:
    void record(std::int64_t ns) {
        const auto value = std::uint64_t(ns < 0 ? 0 : ns);
        ++buckets_[bucketOf(value)];
        ++count_;
    }

    void merge(const LatencyHistogram& other) {
        for (std::size_t i = 0; i < buckets_.size(); ++i)
            buckets_[i] += other.buckets_[i];
        count_ += other.count_;
    }

    std::uint64_t count() const { return count_; }

    // The value below which the fraction q of the recorded latencies lie, in nanoseconds.
    std::int64_t quantile(double q) const {
        if (count_ == 0)
            return 0;
        const auto rank = std::uint64_t(q * double(count_ - 1)) + 1;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            seen += buckets_[i];
            if (seen >= rank)
                return std::int64_t(middleOf(i));
        }
        return std::int64_t(middleOf(buckets_.size() - 1));
    }

private:
    static constexpr int SubBits = 6;
    static constexpr std::uint64_t Sub = 1u << SubBits;
    static constexpr int Powers = 64 - SubBits;

    static std::size_t bucketOf(std::uint64_t v) {
        if (v < Sub)
            return std::size_t(v);
        const int power = 63 - std::countl_zero(v); // >= SubBits
        const std::uint64_t within = (v >> (power - SubBits)) & (Sub - 1);
        return std::size_t(Sub + std::uint64_t(power - SubBits) * Sub + within);
    }

    static std::uint64_t middleOf(std::size_t bucket) {
        if (bucket < Sub)
            return bucket;
        const std::uint64_t power = (bucket - Sub) / Sub + SubBits;
        const std::uint64_t within = (bucket - Sub) % Sub;
        const std::uint64_t width = std::uint64_t(1) << (power - SubBits);
        return (std::uint64_t(1) << power) + within * width + width / 2;
    }

    std::array<std::uint64_t, Sub + Powers * Sub> buckets_{};
    std::uint64_t count_ = 0;
};
