// A file or folder made immutable (chattr +i) for an object's lifetime, so that
// even root can neither change nor replace it: how tests refuse a write to root;
// and a folder that takes no new file, for root and for a user.
#pragma once

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>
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

// Takes away the right to add files to a folder for the object's lifetime: by
// mode for a user, by chattr +i for root, who has every right. False when it cannot.
class LockedFolder {
public:
    explicit LockedFolder(const std::string& path) : path_(path) {
        if (geteuid() == 0) {
            immutable_ = std::make_unique<Immutable>(path);
            locked_ = immutable_->made();
        } else {
            locked_ = chmod(path.c_str(), 0555) == 0;
        }
    }
    ~LockedFolder() {
        if (!immutable_ && locked_) (void)chmod(path_.c_str(), 0755);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool locked() const { return locked_; }

private:
    std::string path_;
    std::unique_ptr<Immutable> immutable_;
    bool locked_ = false;
};

}  // namespace clipbundle::testing
