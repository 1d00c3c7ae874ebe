// An X server of the caller's own (Xvfb) on the first free display number, for running windows on the X11
// back end (tessel/um/Desktop.h) where no display is at hand: the display test and the tools that show
// windows. Deliverable code never includes this header.
#pragma once

#include <sys/types.h>

#include <string>

namespace tessel::um
{

class VirtualXServer
{
public:
    // The Xvfb program on the PATH; empty when it is not installed.
    static std::string FindProgram();

    VirtualXServer() = default;
    // Ends the server.
    ~VirtualXServer();
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    // Starts the program with one 24-bit screen of the given size and waits until it serves; false when it
    // did not start, and the display name then stays empty. The server ends with the calling thread's process
    // even when that is killed.
    bool Start(const std::string& program, int width, int height);
    // ":N" once started.
    const std::string& Name() const { return name_; }
    // The server's process, -1 before it started.
    pid_t Process() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace tessel::um
