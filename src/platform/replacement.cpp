// The file replacement, once for every platform: the ways and the moves between
// them, the lock runs take turns on, the temporaries' names and their sweep, the
// held bytes and the count byte written last. platform.h tells the protocol; the
// system's calls are native.h's, one file per platform.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/native.h"
#include "platform/platform.h"

namespace clipbundle::platform {
namespace {

// What every temporary beside a file is called after the file's name, then a
// dash and eight letters. The bare suffix is the name older versions gave one.
constexpr char temporary_suffix[] = ".clipbundle-tmp";
constexpr std::size_t letters = 8;
// The name of the first temporary a process makes in a folder it holds locked
// (wav.bin's, or setup.ini's template): a run killed while it writes leaves one
// there, and the next run, finding it taken, knows that the folder needs a sweep.
// With the suffix alone, the sweep takes it for one beside a file of no name.
constexpr char folder_temporary[] = ".clipbundle-tmp";

// A folder that replacements of this process hold locked, and how many do.
struct HeldPlace {
    native::Place place;
    bool locked = false;
    int users = 0;
    bool listed = false;  // swept, once while it is held
    bool named = false;   // a replacement here holds folder_temporary
    bool barred = false;  // folder_temporary is another's, not to be had while held
    bool second = false;  // held while another folder was (see make_temporary)
};

// Per thread: the replacements of one run share the lock, and another thread
// (as another run) takes turns with them.
// Never destroyed: what is held at the end goes with the process, at no cost.
std::vector<HeldPlace>& held_places() {
    thread_local auto* places = new std::vector<HeldPlace>;  // NOLINT(cppcoreguidelines-owning-memory)
    return *places;
}

// Eight letters no other user can guess.
std::string unguessable_letters() {
    std::uint64_t bits = native::random_bits();
    std::string out(letters, 'a');
    for (char& c : out) {
        c = "abcdefghijklmnopqrstuvwxyz234567"[bits & 31];
        bits >>= 5;
    }
    return out;
}

// True when name is one this code gives a temporary: the folder's first, or one
// beside a file (name.clipbundle-tmp, older versions', or with a dash and eight
// letters), never one beside a file whose own name is of that kind.
bool temporary_name(std::string_view name) {
    const std::string_view suffix(temporary_suffix);
    const std::size_t at = name.rfind(suffix);
    if (at == std::string_view::npos || name.substr(0, at).find(suffix) != std::string_view::npos) return false;
    const std::string_view rest = name.substr(at + suffix.size());
    return rest.empty() || (rest.size() == 1 + letters && rest[0] == '-' &&
                            rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567", 1) == std::string_view::npos);
}

// The folder of prefix folder, locked for this thread (shared by its
// replacements there); its index in held_places, -1 when it cannot be opened.
int hold_place(const std::string& folder) {
    std::vector<HeldPlace>& places = held_places();
    // The current folder, spelled as such, names one folder for the whole run
    // (the programs never change it): one held under that spelling is it.
    if (folder.empty() || folder == "./") {
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (places[i].users > 0 && places[i].place.path == folder) {
                ++places[i].users;
                return static_cast<int>(i);
            }
        }
    }
    // A second folder (a setup.ini linked from elsewhere) is locked only when it
    // is free: two runs waiting on each other's folders would wait for ever.
    // Without its lock a replacement there sweeps nothing and takes no turn.
    const bool holds_another = std::any_of(places.begin(), places.end(), [](const HeldPlace& p) { return p.users > 0; });
    std::size_t slot = 0;
    while (slot < places.size() && places[slot].users > 0) ++slot;
    if (slot == places.size()) places.emplace_back();
    HeldPlace& held = places[slot];
    if (!native::open_place(folder, held.place)) {
        held.place = native::Place();
        return -1;
    }
    // A folder already held here is found by what it is (another spelling of it
    // too), looked up only when there is one.
    for (std::size_t i = 0; holds_another && i < places.size(); ++i) {
        if (i != slot && places[i].users > 0 && native::identify(held.place) && native::identify(places[i].place) &&
            places[i].place.id == held.place.id) {
            held.place = native::Place();
            ++places[i].users;
            return static_cast<int>(i);
        }
    }
    held.locked = native::lock_place(held.place, !holds_another);
    held.second = holds_another;
    held.users = 1;
    return static_cast<int>(slot);
}

// Gives up one replacement's hold on the folder at index; the last one unlocks it,
// or, to_exit, leaves the lock and the folder to the process's end at no cost.
void let_place_go(int index, bool to_exit = false) {
    HeldPlace& held = held_places()[static_cast<std::size_t>(index)];
    if (--held.users > 0) return;
    if (to_exit) {
        (void)held.place.folder.release();
        (void)held.place.lock.release();
    } else if (held.locked) {
        native::unlock_place(held.place);
    }
    held.place = native::Place();
    held.locked = false;
    held.listed = false;
    held.named = false;
    held.barred = false;
    held.second = false;
}

// Removes the temporaries that dead runs left in the folder, once while it is
// held: with the lock held no live run has one there but this process, whose
// only one by then is the folder's first, if it has that.
void sweep(HeldPlace& held) {
    if (!held.locked || held.listed) return;
    held.listed = true;
    std::vector<std::string> dead;
    native::each_name(held.place, [&](std::string_view each) {
        if (temporary_name(each) && !((held.named || held.barred) && each == folder_temporary)) dead.emplace_back(each);
    });
    for (const std::string& name : dead) (void)native::remove(held.place, name);
}

// For a begin that makes no temporary (a write in place): what a killed run left
// is removed all the same, found as make_temporary finds it, at the folder's
// first name.
void sweep_if_left(HeldPlace& held) {
    native::Facts left;
    if (held.locked && !held.listed && native::facts_at(held.place, folder_temporary, left)) sweep(held);
}

// True when what is at the folder's first name, which this process could not
// remove, is no temporary a run of this user's left there: anything but a file
// (a folder of that name), or a file in a folder with the sticky bit (as /tmp
// has), where only its owner, another user, may remove it. A file of the user's
// own that stays is a folder that only grows, where a name of each run's own
// would leave one more each run.
bool barred_by_another(const HeldPlace& held) {
    native::Facts there;
    native::Facts folder;
    if (!native::facts_at(held.place, folder_temporary, there) || there.kind != native::Kind::regular) return true;
    return native::facts_of(held.place.folder, folder) && (folder.mode & 01000) != 0;
}

// What a text adds up to: four lanes of 64 bits, each taking every fourth word
// of it (the last ones padded with zeros) by xxHash's step, which for a given
// word is one-to-one on the lane. So texts of one size that differ in one word
// of each lane at most (a byte changed, up to 25 in a row) always differ here,
// and others meet with a chance of about 2^-64 a lane that differs.
struct Digest {
    std::uint64_t lane[4] = {0x60EA27EEADC0B5D6ull, 0xC2B2AE3D27D4EB4Full, 0, 0x61C8864E7A143579ull};
    bool operator==(const Digest& other) const {
        return lane[0] == other.lane[0] && lane[1] == other.lane[1] && lane[2] == other.lane[2] && lane[3] == other.lane[3];
    }
};

std::uint64_t mixed(std::uint64_t lane, const char* word) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, word, sizeof bits);
    lane += bits * 0xC2B2AE3D27D4EB4Full;
    lane = (lane << 31) | (lane >> 33);
    return lane * 0x9E3779B185EBCA87ull;
}

Digest digest_of(const char* bytes, std::size_t size) {
    Digest digest;
    std::uint64_t* lane = digest.lane;
    const char* const whole = bytes + (size & ~std::size_t{31});
    for (const char* at = bytes; at < whole; at += 32) {
        lane[0] = mixed(lane[0], at);
        lane[1] = mixed(lane[1], at + 8);
        lane[2] = mixed(lane[2], at + 16);
        lane[3] = mixed(lane[3], at + 24);
    }
    if ((size & 31) != 0) {
        char last[32] = {};
        std::memcpy(last, whole, size & 31);
        for (std::size_t i = 0; i < 4; ++i) lane[i] = mixed(lane[i], last + 8 * i);
    }
    return digest;
}

// True when file, of facts, holds exactly the size bytes at bytes. The file is
// read back into their own memory, a GiB at most a read, and the digests of the
// two are compared: a large file takes no second copy. bytes then hold what
// the file does: changed only where false is returned (but for a meeting of
// digests, which is left to chance above).
bool holds(const File& file, const native::Facts& facts, char* bytes, std::size_t size) {
    if (facts.size != size) return false;
    const Digest expected = digest_of(bytes, size);
    for (std::size_t at = 0; at < size;) {
        const std::int64_t got = read_at(file, at, bytes + at, std::min(size - at, std::size_t{1} << 30));
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return digest_of(bytes, size) == expected;
}

// Appends count bytes of file from offset to out; false when it ends early or fails.
bool append_from(const File& file, std::uint64_t offset, std::uint64_t count, std::string& out) {
    const std::size_t had = out.size();
    out.resize(had + count);
    std::uint64_t got = 0;
    while (got < count) {
        const std::int64_t n = read_at(file, offset + got, &out[had + got], static_cast<std::size_t>(count - got));
        if (n <= 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    out.resize(had + got);
    return got == count;
}

}  // namespace

Replacement::~Replacement() { abort(); }

bool Replacement::open_target(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::string folder;
        native::split(at, folder, name_);
        place_ = hold_place(folder);
        if (place_ < 0) return false;
        const native::Place& place = held_places()[static_cast<std::size_t>(place_)].place;
        native::Facts facts;
        target_file_ = loaded_ ? native::adopt_target(place, name_, loaded_, options_.create, !options_.first_byte_last, facts)
                               : native::open_target(place, name_, options_.create, !options_.first_byte_last, facts);
        // Renamed over between the open and the look (by a program that does not
        // take turns): the file open has no name left, and the name a new file.
        for (int again = 0; again < 10 && target_file_ && facts.names == 0; ++again)
            target_file_ = native::open_target(place, name_, options_.create, !options_.first_byte_last, facts);
        if (facts.kind == native::Kind::link && options_.follow_links) {
            at = native::link_end(place, name_);
            unlock();
            continue;
        }
        if (facts.kind == native::Kind::other || (target_file_ && facts.names == 0)) return false;
        if (facts.kind == native::Kind::device) {
            if (!options_.allow_devices) return false;
            unlock();  // written through: nothing is made in the folder
            mode_ = Mode::stream;
            return true;
        }
        target_facts_ = facts;
        // A link replaced itself, or no file yet: nothing of the old one to keep.
        if (facts.kind == native::Kind::link) target_file_ = File();
        // One name stays shared only if the file stays.
        const bool keeps_by_rename = !options_.follow_links || !target_file_ || facts.names == 1;
        // The old file's mode, so that giving it its identity mostly finds it there.
        if (keeps_by_rename && make_temporary(target_file_ ? facts.mode & 0777 : 0666)) {
            mode_ = Mode::rename;
            return true;
        }
        if (!keeps_by_rename) sweep_if_left(held_places()[static_cast<std::size_t>(place_)]);
        return enter_in_place();
    }
    return false;
}

bool Replacement::make_temporary(std::uint32_t mode) {
    HeldPlace& held = held_places()[static_cast<std::size_t>(place_)];
    native::Made made = native::Made::failed;
    // A folder held as a second one (a setup.ini linked from elsewhere) may keep
    // a temporary of a name of its own, left by a run killed there while another
    // held the folder; no begin finds that name taken, so it is looked for here.
    if (held.second) sweep(held);
    if (held.locked && !held.named && !held.barred) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            temporary_file_ = native::make_temporary(held.place, folder_temporary, mode, made);
            if (made == native::Made::made) {
                temporary_ = folder_temporary;
                held.named = true;
                owns_name_ = true;
                return true;
            }
            // Taken under the lock: a dead run's, which may have left others. One
            // of the user's that cannot be removed (a folder that only grows) is
            // not met again by a temporary of another name each run: no temporary.
            if (made != native::Made::name_taken || attempt > 0) return false;
            if (!native::remove(held.place, folder_temporary)) {
                // Another's: gone round, by a name of this temporary's own.
                if (!barred_by_another(held)) return false;
                held.barred = true;
                break;
            }
            sweep(held);
        }
    }
    // A second temporary in the folder at once (setup.ini's while wav.bin's is
    // written), or a folder not locked: a name of its own, and the sweep.
    sweep(held);
    for (int attempt = 0; attempt < 10; ++attempt) {
        temporary_ = name_ + temporary_suffix + "-" + unguessable_letters();
        temporary_file_ = native::make_temporary(held.place, temporary_, mode, made);
        if (made == native::Made::made) return true;
        temporary_.clear();
        if (made != native::Made::name_taken) break;
    }
    return false;
}

void Replacement::forget_temporary() {
    if (owns_name_ && place_ >= 0) held_places()[static_cast<std::size_t>(place_)].named = false;
    owns_name_ = false;
    temporary_.clear();
}

bool Replacement::begin(const std::string& path, const ReplaceOptions& options, File loaded) {
    abort();
    options_ = options;
    // A file that may be written in place is opened for writing, not taken as read.
    if (!options.first_byte_last) loaded_ = std::move(loaded);
    failed_ = false;
    written_ = 0;
    if (open_target(path)) return true;
    abort();
    return false;
}

bool Replacement::enter_in_place() {
    // Only a file whose first byte can mark it is written in place; one run at a
    // time writes it, under a lock held to the end.
    if (!options_.first_byte_last || !target_file_ || !native::lock_file(target_file_)) return false;
    mode_ = Mode::in_place;
    return true;
}

bool Replacement::write(std::string_view bytes) {
    if (mode_ == Mode::rename) {
        failed_ = failed_ || !native::write_at(temporary_file_, bytes, written_);
        written_ += bytes.size();
    } else if (mode_ == Mode::in_place || mode_ == Mode::stream) {
        held_.append(bytes);
    } else {
        return false;
    }
    return !failed_;
}

bool Replacement::write(std::initializer_list<std::string_view> pieces) {
    if (mode_ != Mode::rename) {
        if (mode_ != Mode::in_place && mode_ != Mode::stream) return false;
        for (const std::string_view piece : pieces) held_.append(piece);
        return !failed_;
    }
    failed_ = failed_ || !native::write_pieces_at(temporary_file_, pieces.begin(), pieces.size(), written_);
    for (const std::string_view piece : pieces) written_ += piece.size();
    return !failed_;
}

std::int64_t Replacement::copy(const File& source, std::uint64_t offset, std::uint64_t count) {
    if (mode_ == Mode::rename) {
        const std::int64_t copied = native::copy_at(source, offset, temporary_file_, written_, count);
        if (copied < 0) {
            failed_ = true;
            return -1;
        }
        written_ += static_cast<std::uint64_t>(copied);
        return copied;
    }
    if (mode_ != Mode::in_place && mode_ != Mode::stream) return -1;
    // Read before the target changes, so a source that is the target gives its old bytes.
    const std::size_t had = held_.size();
    (void)append_from(source, offset, count, held_);
    return static_cast<std::int64_t>(held_.size() - had);
}

Replacement::Result Replacement::commit(const Expected* expected) {
    if (mode_ == Mode::idle || mode_ == Mode::spent || failed_) return fail();
    Result result = Result::failed;
    if (mode_ == Mode::stream) {
        result = write_all(Output{target_file_.native()}, held_) ? Result::done : Result::failed;
    } else if (mode_ == Mode::rename) {
        result = commit_by_rename(expected);
    } else {
        result = commit_in_place();
    }
    if (result == Result::failed) return fail();
    if (result == Result::changed) {
        abort();
        return result;
    }
    held_.clear();
    mode_ = Mode::idle;
    native::done_with(target_file_);
    return result;
}

Replacement::Result Replacement::fail() {
    drop_temporary();
    held_.clear();
    if (mode_ != Mode::idle) mode_ = Mode::spent;
    return Result::failed;
}

Replacement::Result Replacement::commit_by_rename(const Expected* expected) {
    // Given once all is written, as a write may clear set-id bits and capabilities.
    if (target_file_ && !native::give_identity(target_file_, target_facts_, temporary_file_) && options_.follow_links)
        return in_place_instead();
    // The data reach the disk before the name does, and the name before success is told.
    if (!native::sync(temporary_file_)) return Result::failed;
    return rename_into_place(expected);
}

Replacement::Result Replacement::rename_into_place(const Expected* expected) {
    const native::Place& place = held_places()[static_cast<std::size_t>(place_)].place;
    if (expected == nullptr) {
        const native::Moved moved = native::move_onto(place, temporary_file_, target_file_, temporary_, name_, native::Onto::replace);
        if (moved == native::Moved::refused) return in_place_instead();
        if (moved == native::Moved::failed) return Result::failed;
        forget_temporary();
        native::sync_place(place);
        return Result::done;
    }
    if (expected->absent) {
        const native::Moved moved = native::move_onto(place, temporary_file_, target_file_, temporary_, name_, native::Onto::no_replace);
        if (moved == native::Moved::exists) return Result::changed;
        if (moved != native::Moved::moved) return Result::failed;
        forget_temporary();
        native::sync_place(place);
        return Result::done;
    }
    // The file read is watched from here to the rename, so that no program's save
    // into it goes unseen, and compared with what was read; the rename swaps the
    // two, and what it swapped out must be that file, unchanged, or it goes back.
    if (!target_file_) return Result::changed;
    File guard;
    bool watched = false;
    if (!native::hold_unchanged(place, name_, target_file_, guard, watched)) return Result::changed;
    const File& seen = guard ? guard : target_file_;
    native::Facts read;
    if (!native::facts_of(seen, read) || !holds(seen, read, expected->bytes, expected->size)) {
        if (watched) native::let_go(target_file_);
        return Result::changed;
    }
    File& onto = guard ? guard : target_file_;
    native::Moved moved = native::move_onto(place, temporary_file_, onto, temporary_, name_, native::Onto::exchange);
    if (moved == native::Moved::no_swap) {
        // Where nothing is swapped, nothing is looked at after the rename: the
        // name is looked at before it (a save by rename puts another file there).
        native::Facts named;
        if (!native::facts_at(place, name_, named) || !(named.id == read.id)) {
            if (watched) native::let_go(target_file_);
            return Result::changed;
        }
        moved = native::move_onto(place, temporary_file_, onto, temporary_, name_, native::Onto::replace);
    }
    if (moved == native::Moved::exchanged) {
        native::Facts out;
        const bool same = native::facts_at(place, temporary_, out) && out.id == read.id &&
                          (!watched || native::still_watched(target_file_));
        if (watched) native::let_go(target_file_);
        if (!same) {
            // A save landed between the compare and the swap: it gets its name back.
            if (!native::swap_back(place, temporary_, name_)) return Result::failed;
            return Result::changed;
        }
        // The old file, now under the temporary's name, goes.
        (void)native::remove(place, temporary_);
    } else {
        if (watched) native::let_go(target_file_);
        if (moved == native::Moved::refused) return in_place_instead();
        if (moved != native::Moved::moved) return Result::failed;
    }
    forget_temporary();
    native::sync_place(place);
    return Result::done;
}

bool Replacement::reopen_target(const native::Place& place) {
    // Closed for a rename that was refused: the file at the name, if it is still the one begun on.
    native::Facts facts;
    target_file_ = native::open_target(place, name_, false, !options_.first_byte_last, facts);
    if (target_file_ && facts.id == target_facts_.id) return true;
    target_file_ = File();
    return false;
}

Replacement::Result Replacement::in_place_instead() {
    // An identity that cannot be given, a rename refused (a mount point, a sticky
    // folder), no name for the temporary: its bytes are written in place instead,
    // where the file may be; otherwise nothing is changed.
    if (!options_.first_byte_last) return Result::failed;
    const native::Place& place = held_places()[static_cast<std::size_t>(place_)].place;
    if (!target_file_ && !reopen_target(place)) return Result::failed;
    held_.clear();
    if (!temporary_file_ && !temporary_.empty())
        temporary_file_ = native::reopen(place, temporary_);
    const bool read_back = temporary_file_ && append_from(temporary_file_, 0, written_, held_);
    drop_temporary();
    if (!read_back || !enter_in_place()) return Result::failed;
    return commit_in_place();
}

Replacement::Result Replacement::commit_in_place() {
    native::Facts facts;
    // A file that lost its last name would take the bytes where no one finds them.
    if (!native::facts_of(target_file_, facts) || facts.names == 0) return Result::failed;
    const native::Clearable kept = native::clearable_of(target_file_);
    const std::string_view bytes(held_);
    const std::uint64_t size = facts.size;
    const bool mark = options_.first_byte_last && !bytes.empty();
    // New blocks are claimed before any old byte changes, so a full disk or a size
    // limit fails here. Where only writing claims them, the part past the old end
    // is written first, behind a first byte of 0 (an empty file too, whose tail
    // starts at that byte): a kill then leaves a marked file.
    if (bytes.size() > size) {
        const native::Reserved reserved = native::reserve(target_file_, size, bytes.size() - size);
        if (reserved == native::Reserved::failed) return Result::failed;
        if (reserved == native::Reserved::unsupported) {
            const std::uint64_t from = mark ? std::max<std::uint64_t>(size, 1) : size;
            if ((mark && !native::write_at(target_file_, std::string_view("\0", 1), 0)) ||
                !native::write_at(target_file_, bytes.substr(static_cast<std::size_t>(from)), from)) {
                (void)native::truncate(target_file_, size);
                return Result::failed;
            }
        }
    }
    if (mark && !native::write_at(target_file_, std::string_view("\0", 1), 0)) return Result::failed;
    const std::size_t from = mark ? 1 : 0;
    if (!native::write_at(target_file_, bytes.substr(std::min(from, bytes.size())), from)) return Result::failed;
    if (size != bytes.size() && !native::truncate(target_file_, bytes.size())) return Result::failed;
    if (mark && (!native::sync(target_file_) || !native::write_at(target_file_, bytes.substr(0, 1), 0)))
        return Result::failed;
    if (!native::sync(target_file_)) return Result::failed;
    native::give_back(target_file_, kept);
    return Result::done;
}

void Replacement::drop_temporary() {
    if (!temporary_.empty() && place_ >= 0)
        (void)native::remove(held_places()[static_cast<std::size_t>(place_)].place, temporary_);
    forget_temporary();
    temporary_file_ = File();
}

void Replacement::unlock() {
    if (place_ >= 0) let_place_go(place_);
    place_ = -1;
}

void Replacement::abort(bool empty_target) {
    drop_temporary();
    // After a failure only: a target committed to is left as it is.
    if (empty_target && target_file_ && (mode_ == Mode::rename || mode_ == Mode::in_place || mode_ == Mode::spent))
        (void)native::truncate(target_file_, 0);
    loaded_ = File();
    target_file_ = File();
    held_.clear();
    written_ = 0;
    failed_ = false;
    mode_ = Mode::idle;
    unlock();
}

void Replacement::release() {
    (void)target_file_.release();
    (void)temporary_file_.release();
    forget_temporary();
    if (place_ >= 0) let_place_go(place_, true);  // the lock, and the folder, go with the process
    place_ = -1;
}

}  // namespace clipbundle::platform
