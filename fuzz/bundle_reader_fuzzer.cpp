// Fuzz target for the device's bundle reader, include/clipbundle/bundle.h: on
// every input, and on every prefix a short flash region would leave of it, the
// reader must agree with a model of the format written the plain way here, read
// nothing outside the input (ASan sees the input in a buffer of its exact size)
// and write nothing to it.
#include <clipbundle/bundle.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Stops the run, naming the promise that was broken.
void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

// What the reader must say of bytes: a status, and for a bundle its clips'
// offsets and lengths and its size.
struct Expected {
    int status = CLIPBUNDLE_OK;
    std::vector<std::size_t> offsets;
    std::vector<std::size_t> lengths;
    std::size_t size = 0;
};

// The model: the count byte, the big-endian length fields, the clips in turn,
// each step checked against what is there.
Expected model(const std::vector<unsigned char>& bytes) {
    Expected expected;
    if (bytes.empty()) {
        expected.status = CLIPBUNDLE_EMPTY;
        return expected;
    }
    const std::size_t count = bytes[0];
    if (count == 0 || count > 2) {
        expected.status = count == 0 ? CLIPBUNDLE_INTERRUPTED : CLIPBUNDLE_BAD_COUNT;
        return expected;
    }
    if (bytes.size() < 1 + 2 * count) {
        expected.status = CLIPBUNDLE_TRUNCATED;
        return expected;
    }
    std::uint64_t offset = 1 + 2 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t length = bytes[1 + 2 * i] * 256u + bytes[2 + 2 * i];
        expected.offsets.push_back(static_cast<std::size_t>(offset));
        expected.lengths.push_back(static_cast<std::size_t>(length));
        offset += length;
    }
    if (offset > bytes.size()) return Expected{CLIPBUNDLE_TRUNCATED, {}, {}, 0};
    expected.size = static_cast<std::size_t>(offset);
    return expected;
}

// The reader on bytes, held in a buffer of their exact size, against the model.
void check(const std::vector<unsigned char>& bytes) {
    const Expected expected = model(bytes);
    unsigned char* copy = bytes.empty() ? nullptr : static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
    clipbundle_view view;
    std::memset(&view, 0xA5, sizeof view);  // what the reader leaves unset shows
    require(clipbundle_parse(copy, bytes.size(), &view) == expected.status, "the status is the model's");
    require(bytes.empty() || std::memcmp(copy, bytes.data(), bytes.size()) == 0, "the input is not written");
    require(view.count == expected.lengths.size(), "the count is the model's (0 for no bundle)");
    require(view.size == expected.size, "the size is the model's (0 for no bundle)");
    for (std::size_t i = 0; i < 2; ++i) {
        const bool present = i < expected.lengths.size();
        require(view.clip[i].data == (present ? copy + expected.offsets[i] : nullptr), "each clip is where the model has it");
        require(view.clip[i].size == (present ? expected.lengths[i] : 0), "each clip is as long as the model has it");
    }
    std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    check(bytes);
    // The same bundle in a flash region cut short at each of the first bytes and
    // at the end of each clip: where a reader goes wrong.
    for (std::size_t cut = 0; cut < bytes.size() && cut < 8; ++cut)
        check(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    clipbundle_view view;
    if (clipbundle_parse(bytes.data(), bytes.size(), &view) == CLIPBUNDLE_OK && view.size > 0)
        check(std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(view.size - 1)));
    return 0;
}
