// Fuzz target for clipbundle-inspect's readers, on files in a folder of its own:
// each input as a source that setup.ini names (the WAV header reader, the source
// report and its JSON, --canonical; the bundle packed of it, judged by it, verified
// and extracted) and as a bundle (the bundle reader and its report, the sound
// checks, --c-array, --c-header, --json, --extract, --verify). Beyond not crashing,
// every report must be valid UTF-8, and no run may end with the status of a usage
// error but for a file it cannot read.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inspect/inspect.h"

namespace {

// Stops the run, naming the promise that was broken.
void require(bool kept, const char* promise) {
    if (kept) return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}

// True when text is valid UTF-8 with no surrogates or overlong forms.
bool valid_utf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if ((byte & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte & 0x3Fu);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

// Writes bytes to the file at path.
void put(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole of the file at path.
std::string whole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the inspector on arguments; checks what it printed.
void inspect(const std::vector<std::string>& arguments) {
    std::FILE* out = std::fopen("out.txt", "wb");
    std::FILE* err = std::fopen("err.txt", "wb");
    require(out != nullptr && err != nullptr, "the folder takes the output files");
    const int status = clipbundle::inspect::run(arguments, out, err, true);
    std::fclose(out);
    std::fclose(err);
    require(status >= 0 && status <= 2, "the status is 0, 1 or 2");
    require(valid_utf8(whole("out.txt")), "the results are valid UTF-8");
    require(valid_utf8(whole("err.txt")), "the problems are valid UTF-8");
}

// The folder of the target's own, made once and removed when the process ends
// (kept alive to then: static objects are gone by the time atexit's run).
const std::filesystem::path& own_folder() {
    static const std::filesystem::path* folder = [] {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        auto* made = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("wav-fuzzer-" + std::to_string(stamp)));
        std::filesystem::create_directories(*made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(own_folder(), ignored);
        });
        return made;
    }();
    return *folder;
}

// The current folder changed to path for the object's lifetime: the inspector
// finds setup.ini there, and the fuzzer its corpus where it was.
struct InFolder {
    std::filesystem::path back = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& path) { std::filesystem::current_path(path); }
    ~InFolder() { std::filesystem::current_path(back); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InFolder in(own_folder());
    const std::string input(reinterpret_cast<const char*>(data), size);
    put("source.wav", input);
    put("setup.ini", "[wavfiles]\nfile1=source.wav\nfile2=source.wav\n");
    inspect({"--sources"});
    inspect({"--sources", "--json"});
    inspect({"--canonical", "copies"});
    // The bundle clipbundle packs of the input as both sources: each clip judged by it.
    if (size <= 44 + 65535) {
        const std::string clip = size > 44 ? input.substr(44) : std::string();
        const std::string length{static_cast<char>(clip.size() >> 8), static_cast<char>(clip.size() & 0xFF)};
        put("wav.bin", std::string(1, '\x02') + length + length + clip + clip);
        inspect({});
        inspect({"--verify"});
        inspect({"--extract", "clips"});
        inspect({"--json"});
    }
    put("bundle.bin", input);
    inspect({"--format", "8000,16,2", "bundle.bin"});
    inspect({"--format", "1:44100,32f,1", "--format", "2:8000,8,1", "bundle.bin"});
    inspect({"--c-array", "clips", "bundle.bin"});
    inspect({"--extract", "out", "--format", "8000,24,1", "bundle.bin"});
    inspect({"--verify", "bundle.bin"});
    inspect({"--c-header", "clips", "--format", "8000,16,2", "bundle.bin"});
    inspect({"--json", "--format", "2:8000,8,1", "bundle.bin"});
    return 0;
}
