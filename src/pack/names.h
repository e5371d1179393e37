// The fixed names of a clipbundle folder: where the settings name the sources and
// what the bundle is called. Shared by clipbundle and clipbundle-inspect.
#pragma once

namespace clipbundle::names {

constexpr char settings_file[] = "setup.ini";
constexpr char section[] = "wavfiles";
constexpr char first_key[] = "file1";
constexpr char second_key[] = "file2";
constexpr char bundle_file[] = "wav.bin";

}  // namespace clipbundle::names
