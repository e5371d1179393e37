/*
 * Lets libsndfile decode a file that the platform layer has opened. open() hands it callbacks and
 * a Stream, through which the decoder's reads go to platform::read_at at the tracked position. A
 * callback can return only a count, so read_into leaves the reason for a failure in the Stream,
 * where open() and read() look for it. open() must succeed before seek() or read(), as both use
 * its handle.
 */
#include "convert/sound_file.h"

#include <sndfile.h>

namespace clipbundle::convert {

// The open file and the decoder's position in it.
struct SoundFile::Stream {
    // Points at the SoundFile's own file_, which must outlive the decoder.
    const platform::File* file = nullptr;
    std::int64_t size = 0;
    std::int64_t position = 0;
    std::string failure;  // why a read failed, for the line that reports it
};

namespace {

using Stream = SoundFile::Stream;

sf_count_t length_of(void* data) { return static_cast<Stream*>(data)->size; }

// A target before the start is refused and leaves the position alone; one past the end is taken,
// and read_into then gives 0. With 1000 bytes, -128 from SEEK_END goes to 872.
sf_count_t seek_to(sf_count_t offset, int whence, void* data) {
    Stream& stream = *static_cast<Stream*>(data);
    const sf_count_t base = whence == SEEK_CUR ? stream.position : whence == SEEK_END ? stream.size : 0;
    if (base + offset < 0) return -1;
    stream.position = base + offset;
    return stream.position;
}

sf_count_t read_into(void* bytes, sf_count_t count, void* data) {
    Stream& stream = *static_cast<Stream*>(data);
    if (count <= 0 || stream.position >= stream.size) return 0;
    const std::int64_t got = platform::read_at(*stream.file, static_cast<std::uint64_t>(stream.position), bytes,
                                               static_cast<std::size_t>(count));
    if (got < 0) {
        // The 0 returned below looks like the end of the file to libsndfile; this text tells the
        // two apart.
        stream.failure = platform::failure_reason();
        return 0;
    }
    stream.position += got;
    return got;
}

sf_count_t refuse_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t position_of(void* data) { return static_cast<Stream*>(data)->position; }

SF_VIRTUAL_IO callbacks{length_of, seek_to, read_into, refuse_write, position_of};

SNDFILE* sound(void* handle) { return static_cast<SNDFILE*>(handle); }

}  // namespace

SoundFile::SoundFile() : stream_(std::make_unique<Stream>()) {}

SoundFile::~SoundFile() {
    // Closed before the members are destroyed, as the decoder's callbacks use stream_ and file_.
    if (sound_ != nullptr) sf_close(sound(sound_));
}

bool SoundFile::open(const std::string& path, std::string& reason) {
    std::int64_t size = 0;
    std::string why;
    file_ = platform::open_source(path, size, nullptr, &why);
    if (!file_) {
        reason = "cannot be opened: " + why;
        return false;
    }
    // Set before sf_open_virtual, which already reads through the callbacks.
    stream_->file = &file_;
    stream_->size = size;
    SF_INFO info{};
    sound_ = sf_open_virtual(&callbacks, SFM_READ, &info, stream_.get());
    if (sound_ == nullptr) {
        reason = stream_->failure.empty() ? "cannot be decoded: " + std::string(sf_strerror(nullptr))
                                          : "cannot be read: " + stream_->failure;
        return false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        reason = "cannot be decoded: it tells no sample rate or channels";
        return false;
    }
    // Integer samples come as floats of full scale 1.0, float samples as they are
    // (one beyond full scale is then seen and reduced, never wrapped).
    sf_command(sound(sound_), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    rate_ = static_cast<std::uint32_t>(info.samplerate);
    channels_ = static_cast<unsigned>(info.channels);
    // An implausibly large count also becomes -1, which makes find_extent count the frames by
    // reading.
    frames_ = info.frames >= 0 && info.frames < SF_COUNT_MAX / 2 ? info.frames : -1;
    return true;
}

bool SoundFile::seek(std::int64_t frame) { return sf_seek(sound(sound_), frame, SEEK_SET) == frame; }

std::int64_t SoundFile::read(std::vector<float>& frames_out, std::size_t most, std::string& reason) {
    frames_out.resize(most * channels_);
    const sf_count_t got = sf_readf_float(sound(sound_), frames_out.data(), static_cast<sf_count_t>(most));
    // Checked first, even when frames came back, because the decoder may take a failed read for a
    // plain end.
    if (!stream_->failure.empty()) {
        reason = "cannot be read: " + stream_->failure;
        return -1;
    }
    if (got < 0 || (got == 0 && sf_error(sound(sound_)) != SF_ERR_NO_ERROR)) {
        reason = "cannot be decoded: " + std::string(sf_strerror(sound(sound_)));
        return -1;
    }
    // Shrinks to what was read, since callers go by the vector's size: 100 stereo frames leave 200
    // floats.
    frames_out.resize(static_cast<std::size_t>(got) * channels_);
    return got;
}

}  // namespace clipbundle::convert
