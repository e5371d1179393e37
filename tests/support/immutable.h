// A file or folder made immutable (chattr +i) for an object's lifetime, so that
// even root can neither change nor replace it: how tests refuse a write to root.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

namespace clipbundle::testing {

class Immutable {
public:
    explicit Immutable(std::string path) : path_(std::move(path)) {
        made_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
    }
    ~Immutable() {
        if (made_) (void)std::system(("chattr -i '" + path_ + "'").c_str());
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    // False where chattr does not work (no such tool, a file system without it, no root).
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

}  // namespace clipbundle::testing
