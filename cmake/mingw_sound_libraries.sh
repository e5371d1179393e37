#!/usr/bin/env bash
# Builds libsndfile and libsoxr, with the codec libraries libsndfile reads
# through (libogg, libvorbis, FLAC, Opus), as static libraries for 64-bit
# Windows with Debian's mingw-w64, from Debian's own source packages: there are
# no mingw-w64 packages of them. Run once by the Windows build's configure
# (cmake/sound_libraries.cmake) into its build tree:
#
#   bash cmake/mingw_sound_libraries.sh WORK PREFIX
#
# The source packages come through apt, which checks the archive's signatures
# and each file's hashes, at the versions pinned below. apt is pointed at a
# folder of WORK's own, holding a copy of this machine's apt sources with
# "deb" turned into "deb-src", and its own lists and caches: the machine's apt
# setup is left as it is. MP3 (mpg123, LAME) is left out of the Windows build.
set -euo pipefail
work=$(realpath -m "$1")
prefix=$(realpath -m "$2")
rm -rf "$prefix"
mkdir -p "$work" "$prefix"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The versions of Debian 12 (bookworm), as its archive serves them.
packages=(libogg=1.3.5-3 libvorbis=1.3.7-1 flac=1.4.2+ds-2 opus=1.3.1-3 libsndfile=1.2.0-1+deb12u1 libsoxr=0.1.3-4)

apt_dir="$work/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
shopt -s nullglob
for list in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^(Types:.*[[:space:]])deb([[:space:]]|$)/\1deb-src\2/; s/^Types:[[:space:]]*deb$/Types: deb-src/' \
    "$list" >"$apt_dir/sources.list.d/$(basename "$list")"
done
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$apt_dir/sources.list"
done
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o "Debug::NoLocking=0" -o "APT::Sandbox::User=$(id -un)")
apt-get "${apt_options[@]}" -q update
sources="$work/sources"
rm -rf "$sources"
mkdir -p "$sources"
(cd "$sources" && apt-get "${apt_options[@]}" -q source "${packages[@]}" >"$work/source.log" 2>&1) ||
  { echo "apt-get source failed:" >&2; cat "$work/source.log" >&2; exit 1; }

# A toolchain file that finds what is built here before the toolchain's own.
cat >"$work/toolchain.cmake" <<TOOLCHAIN
include($(dirname "$(realpath "$0")")/mingw-w64-x86_64.cmake)
set(CMAKE_FIND_ROOT_PATH "$prefix" /usr/x86_64-w64-mingw32)
set(CMAKE_CROSSCOMPILING_EMULATOR "")
TOOLCHAIN
# Release, static, no build paths in the objects (the .exe is the same wherever
# it is built), and no stack protector or fortify (libssp, which mingw-w64 would
# need for them, is not linked).
flags="-O2 -DNDEBUG -ffile-prefix-map=$work=. -U_FORTIFY_SOURCE -fno-stack-protector -DFLAC__NO_DLL"
build() {
  local name=$1
  shift
  local source
  source=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
  rm -rf "$work/build-$name"
  cmake -S "$source" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$flags" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >"$work/build-$name.log" 2>&1 &&
    cmake --build "$work/build-$name" -j "$jobs" >>"$work/build-$name.log" 2>&1 &&
    cmake --install "$work/build-$name" >>"$work/build-$name.log" 2>&1 ||
    { echo "building $name failed; its log:" >&2; tail -n 40 "$work/build-$name.log" >&2; return 1; }
}
# Opus 1.3.1's release lacks a file its CMake build includes: its configure script, then
# (told that _FORTIFY_SOURCE is set, to 0, so that it does not set it).
build_opus() {
  local source
  source=$(find "$sources" -mindepth 1 -maxdepth 1 -type d -name "opus-*" | head -n 1)
  rm -rf "$work/build-opus"
  mkdir -p "$work/build-opus"
  (cd "$work/build-opus" && "$source/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared \
     --enable-static --disable-doc --disable-extra-programs --disable-stack-protector \
     CC=x86_64-w64-mingw32-gcc-posix CFLAGS="$flags" CPPFLAGS=-D_FORTIFY_SOURCE=0 && make -j "$jobs" && make install) >"$work/build-opus.log" 2>&1 ||
    { echo "building opus failed; its log:" >&2; tail -n 40 "$work/build-opus.log" >&2; return 1; }
}
# libogg first; then the codecs and soxr side by side; libsndfile last.
build libogg -DINSTALL_DOCS=OFF
pids=()
build libvorbis & pids+=($!)
build_opus & pids+=($!)
build flac -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF \
  -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF -DWITH_OGG=ON & pids+=($!)
build libsoxr -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_AVFFT=OFF & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid"; done
build libsndfile -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DENABLE_MPEG=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DINSTALL_MANPAGES=OFF -DINSTALL_PKGCONFIG_MODULE=OFF
echo "sound libraries built into $prefix"
