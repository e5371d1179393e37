/*
 * Turns settings into at most two source names, and source sizes into clip lengths and the
 * bundle's total.
 */
#include "pack/plan.h"

#include "pack/names.h"

namespace clipbundle {

std::vector<std::string> named_in(IniFile& settings) {
    std::vector<std::string> named;
    const std::string first = settings.read_string(names::section, names::first_key, "");
    if (first.empty()) return named;  // no second clip without a first
    named.push_back(first);
    const std::string second = settings.read_string(names::section, names::second_key, "");
    if (!second.empty()) named.push_back(second);
    return named;
}

std::uint64_t BundlePlan::size() const {
    std::uint64_t total = header_bytes(count);
    for (std::size_t i = 0; i < count; ++i) total += lengths[i];
    return total;
}

// count must not exceed max_clips, as lengths is indexed without a check.
BundlePlan plan_bundle(const std::uint64_t* source_sizes, std::size_t count) {
    BundlePlan plan;
    plan.count = count;
    plan.too_large = count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t length = clip_length(source_sizes[i]);
        // A 65579-byte source just fits; one byte more gives 65536, which the cast below would
        // turn into 0.
        if (length > max_clip_bytes) {
            plan.too_large = i;
            // Lengths from i on stay 0, so size() gives the whole bundle only when too_large
            // equals count.
            break;
        }
        plan.lengths[i] = static_cast<std::uint16_t>(length);
    }
    return plan;
}

}  // namespace clipbundle
