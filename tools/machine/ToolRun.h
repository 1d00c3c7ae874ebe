// A tool run as its own process from a test, as a person runs it from a shell: its exit status and everything
// it wrote to its standard output and error.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tessel::machine
{

struct ToolRun
{
    int status = -1; // the exit status; -1 when it did not exit normally or could not be started
    std::string output;
};

// Runs the shell command line and waits for it.
inline ToolRun RunTool(const std::string& commandLine)
{
    ToolRun run;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 4096> chunk;
    for (size_t read; (read = fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
        run.output.append(chunk.data(), read);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace tessel::machine
