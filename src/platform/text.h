// The bytes of a file read whole (setup.ini), in one block of memory that a
// read fills as it is: unlike a std::string's, it is never zero-filled first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace clipbundle::platform {

class Text {
public:
    Text() = default;
    explicit Text(std::string_view bytes) { assign(bytes); }
    Text(const Text& other) : Text(std::string_view(other)) {}
    Text(Text&& other) noexcept { swap(other); }
    Text& operator=(const Text& other) {
        if (this != &other) assign(other);
        return *this;
    }
    Text& operator=(Text&& other) noexcept {
        Text gone(std::move(other));
        swap(gone);
        return *this;
    }
    ~Text() = default;

    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    operator std::string_view() const { return {bytes_.get(), size_}; }  // NOLINT(google-explicit-constructor)
    bool operator==(std::string_view other) const { return std::string_view(*this) == other; }

    void clear() { size_ = 0; }
    void assign(std::string_view bytes) {
        size_ = 0;
        append(bytes);
    }
    void append(std::string_view bytes) {
        if (size_ + bytes.size() > capacity_) reserve(size_ + bytes.size());
        if (!bytes.empty()) std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    // Room for capacity bytes in all, the text kept; what is past it is not set.
    void reserve(std::size_t capacity) {
        if (capacity <= capacity_) return;
        std::unique_ptr<char[]> grown(new char[capacity]);  // NOLINT(cppcoreguidelines-avoid-c-arrays)
        if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    // Counts the count bytes past the end, in the room reserved, that a read filled.
    void filled(std::size_t count) { size_ += count; }
    // Erases erase bytes from at on and inserts insert there, in place where the
    // room allows: only what follows moves.
    void replace(std::size_t at, std::size_t erase, std::string_view insert) {
        const std::size_t tail = size_ - at - erase;
        const std::size_t size = size_ - erase + insert.size();
        if (size > capacity_) {
            Text grown;
            grown.reserve(std::max(size, capacity_ + capacity_ / 2));
            grown.append(std::string_view(*this).substr(0, at));
            grown.append(insert);
            grown.append(std::string_view(*this).substr(at + erase));
            swap(grown);
            return;
        }
        if (tail > 0) std::memmove(bytes_.get() + at + insert.size(), bytes_.get() + at + erase, tail);
        if (!insert.empty()) std::memcpy(bytes_.get() + at, insert.data(), insert.size());
        size_ = size;
    }

private:
    void swap(Text& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    std::unique_ptr<char[]> bytes_;  // NOLINT(cppcoreguidelines-avoid-c-arrays)
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace clipbundle::platform
