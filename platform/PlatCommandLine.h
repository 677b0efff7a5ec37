#pragma once
// The process's command line as one text.
//
// The engine parses the raw command line itself, as the original interface
// hands it over: the program path and the arguments joined by blanks, an
// argument that holds a blank or a tab (or is empty) wrapped in double quotes.
// Other characters, double quotes among them, are passed as they are: the
// engine's parser treats quotes literally and strips only a pair around a
// whole argument. The bytes are those of the arguments (UTF-8 on this host).
//
// By default the text is built from the process's own arguments
// (/proc/self/cmdline); a program entry may hand its argv instead, and tests
// set the text directly.

#include <cstdint>
#include <string>

namespace plat {

// The command line text; null when it cannot be had. The pointer stays valid
// until the text is set again.
const char* commandLine();

// Joins arguments as described above.
std::string buildCommandLine(int argc, const char* const* argv);

// Uses these arguments for the text (a program entry that has its argv).
void setCommandLineArguments(int argc, const char* const* argv);
// Test hook: the text itself; null makes commandLine() answer null.
void setCommandLine(const char* text);
// Back to the process's own arguments.
void resetCommandLine();

} // namespace plat
