// Shell completion: `darvctl __complete WORD...` prints the candidates for
// the last WORD (possibly empty), one per line, from the command line parser
// itself (subcommands, options), the settings model (keys) and the
// inventory named by -i (device names, @groups). A first line "__files__"
// asks the shell for file names instead. The bash, zsh and fish scripts in
// completions/ only call it.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace darvctl {

constexpr const char* kCompleteCommand = "__complete";

// The candidates, unfiltered by shells that filter on their own (bash's
// compgen, fish) but already limited to those starting with the word.
std::vector<std::string> Complete(const CLI::App& app, const std::vector<std::string>& words);

// The first word of argv that looks like an option but is none of the
// command's (cut at '='), for the error message; empty when there is none.
// Never a value: what follows an unknown option may be a secret.
std::string UnknownOption(const CLI::App& app, int argc, char** argv);

// Runs the completion when argv[1] is kCompleteCommand; returns true then.
bool RunCompletion(const CLI::App& app, int argc, char** argv);

}  // namespace darvctl
