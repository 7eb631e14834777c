// The little darvctl needs from the terminal and the process, the only
// platform-specific code of the tool.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

namespace darvctl {

bool IsTerminal(std::FILE* stream);
bool StdinIsTerminal();
int TerminalColumns();  // 80 when unknown

// Reads one line from the terminal without echoing it; the prompt goes to
// stderr. False when there is no terminal to read from.
bool ReadSecret(const char* prompt, std::string* out);

// Ctrl-C (and SIGTERM) sets `*flag`; a second Ctrl-C ends the process at
// once.
void OnInterrupt(std::atomic<bool>* flag);

// Lets the console interpret the cursor sequences of the progress line.
void EnableTerminalSequences();

}  // namespace darvctl
