/*
 * Gets a bundle's bytes from a named file or from standard input, which can be consumed only once.
 * So take_standard_input has to run first and keep a copy in the request; open_bundle then hands
 * out duplicates of that copy, and read_bundle reads through whichever file it gets.
 */
#include "inspect/bundle_input.h"

#include <memory>

namespace clipbundle::inspect {

bool take_standard_input(Request& request, const Report& report) {
    if (request.bundle != standard_input_name) return true;
    std::string reason;
    // The extra byte lets read_bundle tell an oversized input from one that is exactly full.
    platform::File input = platform::standard_input_copy(largest_bundle + 1, request.standard_input_size, reason);
    if (!input) {
        report.error("standard input: cannot be read: " + reason);
        return false;
    }
    request.standard_input = std::make_shared<const platform::File>(std::move(input));
    return true;
}

platform::File open_bundle(const Request& request, std::int64_t& size, platform::Opened* opened, std::string* reason) {
    // Without a held copy, "-" goes to open_source like any other name.
    if (request.bundle != standard_input_name || !request.standard_input)
        return platform::open_source(request.bundle, size, opened, reason);
    platform::File file = platform::duplicate(*request.standard_input);
    if (opened != nullptr) *opened = file ? platform::Opened::ok : platform::Opened::failed;
    if (!file && reason != nullptr) *reason = platform::failure_reason();
    size = request.standard_input_size;
    return file;
}

bool read_bundle(const Request& request, BundleBytes& bundle) {
    bundle.file = open_bundle(request, bundle.size, &bundle.opened, &bundle.reason);
    if (!bundle.file) return false;
    // A negative size becomes huge in the cast, so it counts as larger too.
    const bool larger = static_cast<std::uint64_t>(bundle.size) > largest_bundle;
    bundle.bytes.resize(larger ? 1 : static_cast<std::size_t>(bundle.size));
    std::size_t got = 0;
    while (got < bundle.bytes.size()) {
        // A read may return less than asked: of 100 bytes, after 60 the next asks for 40 at offset
        // 60.
        const std::int64_t n = platform::read_at(bundle.file, got, bundle.bytes.data() + got, bundle.bytes.size() - got);
        if (n < 0) {
            bundle.reason = platform::failure_reason();
            return false;
        }
        if (n == 0) break;  // cut short since it was measured: what is there counts
        got += static_cast<std::size_t>(n);
    }
    // Drops the unread tail, whose elements were never set.
    bundle.bytes.resize(got);
    return true;
}

}  // namespace clipbundle::inspect
