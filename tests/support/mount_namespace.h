// A mount namespace of the tests' own (Linux), in which they mount over files and
// hide /proc without touching the machine's mounts; and why there is none, for a
// skip to say what is missing.
#pragma once

#include <string>

namespace clipbundle::testing {

// Why no mount namespace with mounts of its own can be made here: no root, no
// right to make a namespace (a container that refuses unshare), or / not a mount
// point (a chroot), which leaves no mount to make private. Empty when one can.
// Tried in a child process, as unshare -m does; this process stays where it is.
std::string why_no_mount_namespace();

// Puts this process into a mount namespace of its own, once, its mounts private;
// why it cannot (as above), empty when it is in one.
std::string enter_mount_namespace();

}  // namespace clipbundle::testing
