// A sound file read through libsndfile, block by block, as floats of full scale
// 1.0: the file is opened by the platform layer and read at offsets through it,
// so names reach the system as the other programs pass them, and the open file
// can be told apart from an output of the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace clipbundle::convert {

class SoundFile {
public:
    SoundFile();
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens the file at path; false with reason set ("cannot be opened: ...",
    // "cannot be decoded: ...") when it cannot be read as sound.
    bool open(const std::string& path, std::string& reason);

    std::uint32_t rate() const { return rate_; }
    unsigned channels() const { return channels_; }
    // Frames the file says it holds; -1 when it cannot tell.
    std::int64_t frames() const { return frames_; }
    const platform::File& file() const { return file_; }

    // Goes to frame; false when the decoder cannot.
    bool seek(std::int64_t frame);
    // Reads up to most frames into frames_out (interleaved): the frames read, 0
    // at the end; -1 (with reason set) when the file cannot be read or decoded.
    std::int64_t read(std::vector<float>& frames_out, std::size_t most, std::string& reason);

    struct Stream;  // what libsndfile's callbacks read

private:
    platform::File file_;
    std::unique_ptr<Stream> stream_;
    void* sound_ = nullptr;  // the SNDFILE
    std::uint32_t rate_ = 0;
    unsigned channels_ = 0;
    std::int64_t frames_ = -1;
};

}  // namespace clipbundle::convert
