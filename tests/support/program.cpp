/*
 * Runs a program through the shell with its output sent to files beside the scratch directory,
 * then returns what the files hold; runs sharing a Scratch reuse the same files, so they must not
 * overlap.
 */
#include "support/program.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace clipbundle::testing {

namespace {

// Runs program in the current directory, as run_program says.
Ran run(const char* program, const Scratch& scratch, const std::string& arguments, const std::string& prefix,
        bool merged = false) {
    const std::string out = scratch.output_file().string();
    const std::string err = out + ".err";
    const std::string quoted = "\"" + std::filesystem::path(program).make_preferred().string() + "\"";
    // Nothing is put between prefix and what follows, so a prefix needs its own closing space, as
    // in "timeout 10 ". The redirection to out stands before 2>&1, which copies standard output as
    // it is at that point.
    const std::string command = prefix + CLIPBUNDLE_EMULATOR + quoted + " " + arguments + " >\"" + out + "\" " +
                                (merged ? std::string("2>&1") : "2>\"" + err + "\"");
    // The shell does not open this file in a merged run, so an earlier run's text would be read
    // back.
    if (merged) write_file(err, "");
#ifdef _WIN32
    // cmd /c drops the outer pair of quotes of a command holding several quoted words.
    const int status = std::system(("\"" + command + "\"").c_str());
#else
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    return {status, read_file(out).value_or("<none>"), read_file(err).value_or("<none>")};
}

}  // namespace

Ran run_program(const Scratch& scratch, const std::string& arguments, const std::string& prefix) {
    return run(CLIPBUNDLE_PROGRAM, scratch, arguments, prefix);
}

Ran run_inspect(const Scratch& scratch, const std::string& arguments, const std::string& prefix) {
    return run(CLIPBUNDLE_INSPECT, scratch, arguments, prefix);
}

Ran run_tool(const char* path, const Scratch& scratch, const std::string& arguments, const std::string& prefix) {
    return run(path, scratch, arguments, prefix);
}

Ran run_inspect_merged(const Scratch& scratch, const std::string& arguments) {
    return run(CLIPBUNDLE_INSPECT, scratch, arguments, "", true);
}

}  // namespace clipbundle::testing
