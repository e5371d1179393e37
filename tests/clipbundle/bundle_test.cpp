// The device's bundle reader, include/clipbundle/bundle.h, from C++ code in
// namespace clipbundle (as the inspector includes it): the test vectors that go
// with it for those who port it, then what no vector line can show.
#include <clipbundle/bundle.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clipbundle {
namespace {

// One line of the vector file: its input bytes (absent: no bytes at all, NULL)
// and the result expected.
struct Vector {
    int line;
    bool null_input;
    std::vector<unsigned char> bytes;
    int status;
    std::size_t size;
    std::vector<std::size_t> lengths;
};

// The status a result word of the vector file names; 1 for none.
int status_named(const std::string& word) {
    if (word == "OK") return CLIPBUNDLE_OK;
    if (word == "EMPTY") return CLIPBUNDLE_EMPTY;
    if (word == "INTERRUPTED") return CLIPBUNDLE_INTERRUPTED;
    if (word == "BAD_COUNT") return CLIPBUNDLE_BAD_COUNT;
    if (word == "TRUNCATED") return CLIPBUNDLE_TRUNCATED;
    return 1;
}

// The vectors of the file at path; a line it cannot read fails the test.
std::vector<Vector> read_vectors(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<Vector> vectors;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty() || text[0] == '#') continue;
        Vector vector{number, false, {}, 1, 0, {}};
        std::istringstream words(text);
        std::string word;
        while (words >> word && word != "=>") {
            if (word == "-") {
                vector.null_input = true;
                continue;
            }
            const std::size_t star = word.find('*');
            const auto value = static_cast<unsigned char>(std::stoul(word.substr(0, star), nullptr, 16));
            const std::size_t times = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
            vector.bytes.insert(vector.bytes.end(), times, value);
        }
        words >> word;
        vector.status = status_named(word);
        if (vector.status == CLIPBUNDLE_OK) {
            words >> vector.size;
            for (std::size_t length = 0; words >> length;) vector.lengths.push_back(length);
        }
        EXPECT_NE(vector.status, 1) << "line " << number << ": " << text;
        vectors.push_back(vector);
    }
    return vectors;
}

TEST(BundleReader, GivesTheResultOfEveryTestVector) {
    const std::vector<Vector> vectors = read_vectors(CLIPBUNDLE_VECTORS);
    ASSERT_GT(vectors.size(), 20u);
    for (const Vector& vector : vectors) {
        SCOPED_TRACE("line " + std::to_string(vector.line));
        const std::vector<unsigned char> before = vector.bytes;
        const unsigned char* start = vector.null_input ? nullptr : vector.bytes.data();
        clipbundle_view view{};
        ASSERT_EQ(clipbundle_parse(start, vector.bytes.size(), &view), vector.status);
        EXPECT_EQ(vector.bytes, before);  // nothing written to the input
        if (vector.status != CLIPBUNDLE_OK) {
            EXPECT_EQ(view.count, 0u);
            EXPECT_EQ(view.size, 0u);
            for (const clipbundle_clip& clip : view.clip) {
                EXPECT_EQ(clip.data, nullptr);
                EXPECT_EQ(clip.size, 0u);
            }
            continue;
        }
        ASSERT_EQ(view.count, vector.lengths.size());
        EXPECT_EQ(view.size, vector.size);
        std::size_t offset = 1 + 2 * vector.lengths.size();
        for (std::size_t i = 0; i < 2; ++i) {
            if (i < view.count) {
                EXPECT_EQ(view.clip[i].data, start + offset);
                EXPECT_EQ(view.clip[i].size, vector.lengths[i]);
                offset += vector.lengths[i];
            } else {
                EXPECT_EQ(view.clip[i].data, nullptr);
                EXPECT_EQ(view.clip[i].size, 0u);
            }
        }
        EXPECT_EQ(offset, vector.size);
    }
}

// The sample readers on every clip of the vectors, which starts at offset 3 or
// 5 of the bundle: the n-th 16-bit sample is bytes 2n (the low byte) and 2n + 1
// as a signed value, the n-th 8-bit sample byte n, whatever the host's byte order.
TEST(BundleReader, ReadsTheSamplesOfEveryClipOfTheVectors) {
    for (const Vector& vector : read_vectors(CLIPBUNDLE_VECTORS)) {
        clipbundle_view view{};
        if (clipbundle_parse(vector.bytes.data(), vector.bytes.size(), &view) != CLIPBUNDLE_OK) continue;
        for (unsigned c = 0; c < view.count; ++c) {
            const unsigned char* data = view.clip[c].data;
            for (std::size_t n = 0; n < view.clip[c].size; ++n)
                ASSERT_EQ(clipbundle_sample_u8(data, n), data[n]) << "line " << vector.line << " clip " << c + 1;
            for (std::size_t n = 0; n < view.clip[c].size / 2; ++n) {
                const long low = data[2 * n];
                const long high = data[2 * n + 1];
                const long expected = (high < 128 ? high : high - 256) * 256 + low;
                ASSERT_EQ(clipbundle_sample_s16le(data, n), expected) << "line " << vector.line << " clip " << c + 1;
            }
        }
    }
    const unsigned char samples[] = {2, 0, 4, 0, 4, 0x10, 0x20, 0x30, 0xff, 0x00, 0x80, 0xff, 0x7f};
    clipbundle_view view{};
    ASSERT_EQ(clipbundle_parse(samples, sizeof samples, &view), CLIPBUNDLE_OK);
    EXPECT_EQ(clipbundle_sample_s16le(view.clip[0].data, 0), 0x2010);
    EXPECT_EQ(clipbundle_sample_s16le(view.clip[0].data, 1), -208);
    EXPECT_EQ(clipbundle_sample_s16le(view.clip[1].data, 0), -32768);
    EXPECT_EQ(clipbundle_sample_s16le(view.clip[1].data, 1), 32767);
}

// Flash and DMA buffers need not be aligned; nor are lengths read as words.
TEST(BundleReader, ReadsABundleAtEveryAlignment) {
    const unsigned char bundle[] = {2, 0x01, 0x02, 0x00, 0x03, 'a', 'b', 'c', 'd', 'e'};
    for (std::size_t shift = 0; shift < 8; ++shift) {
        std::vector<unsigned char> memory(shift, 0xEE);
        memory.insert(memory.end(), bundle, bundle + sizeof bundle);
        std::vector<unsigned char> padded(memory);
        padded.resize(memory.size() + 258 + 3, 0xFF);  // room for 258 + 3 bytes, as erased flash
        clipbundle_view view{};
        ASSERT_EQ(clipbundle_parse(padded.data() + shift, padded.size() - shift, &view), CLIPBUNDLE_OK) << shift;
        EXPECT_EQ(view.size, 5u + 258u + 3u);
        EXPECT_EQ(view.clip[0].data, padded.data() + shift + 5);
        EXPECT_EQ(view.clip[0].size, 258u);
        EXPECT_EQ(view.clip[1].data, padded.data() + shift + 5 + 258);
        EXPECT_EQ(view.clip[1].size, 3u);
    }
}

// A failed parse leaves nothing of an earlier bundle in the view.
TEST(BundleReader, ClearsTheViewOfAnEarlierBundleWhenItFails) {
    const unsigned char good[] = {1, 0, 1, 0x42};
    const unsigned char cut[] = {2, 0, 1, 0, 5, 0x42};
    clipbundle_view view{};
    ASSERT_EQ(clipbundle_parse(good, sizeof good, &view), CLIPBUNDLE_OK);
    ASSERT_EQ(clipbundle_parse(cut, sizeof cut, &view), CLIPBUNDLE_TRUNCATED);
    EXPECT_EQ(view.count, 0u);
    EXPECT_EQ(view.size, 0u);
    EXPECT_EQ(view.clip[0].data, nullptr);
    EXPECT_EQ(view.clip[0].size, 0u);
    ASSERT_EQ(clipbundle_parse(nullptr, 0, &view), CLIPBUNDLE_EMPTY);
}

}  // namespace
}  // namespace clipbundle
