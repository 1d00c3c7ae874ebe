// DebugLog: the program's diagnostic output. Two streams, narrow and wide, collect text in a stream buffer of
// the framework's own (basic_debugbuf) and hand it on in pieces of at most 1023 characters: to the debugger,
// or, with a UDP target set from the command line, as datagrams to a log receiver on the network. The
// command-line switch "-DEBUG_CONSOLE" makes the standard error streams the log streams instead.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace Vosk
{

// The most characters of one piece handed to the debugger, before its terminator; also the most bytes of one
// datagram.
inline constexpr std::size_t DebugPieceLength = 1023;

template <typename CharT> class basic_debugbuf : public std::basic_stringbuf<CharT>
{
public:
    basic_debugbuf() = default;
    basic_debugbuf(const basic_debugbuf&) = delete;
    basic_debugbuf& operator=(const basic_debugbuf&) = delete;
    // Pending text is not lost.
    ~basic_debugbuf() override
    {
        if (this->pbase() != nullptr)
        {
            sync();
        }
    }

protected:
    // Takes the text in pieces, syncing whenever 1023 characters are pending.
    std::streamsize xsputn(const CharT* text, std::streamsize count) override
    {
        std::streamsize taken = 0;
        while (taken < count)
        {
            const auto pending = static_cast<std::streamsize>(this->pptr() - this->pbase());
            if (pending >= static_cast<std::streamsize>(DebugPieceLength))
            {
                sync();
                continue;
            }
            const std::streamsize room = static_cast<std::streamsize>(DebugPieceLength) - pending;
            const std::streamsize piece = count - taken < room ? count - taken : room;
            taken += std::basic_stringbuf<CharT>::xsputn(text + taken, piece);
        }
        return taken;
    }
    // Hands the pending text on and empties the buffer. 0.
    int sync() override;
};

template <> int basic_debugbuf<char>::sync();
template <> int basic_debugbuf<wchar_t>::sync();

template <typename CharT> class basic_dostream : public std::basic_ostream<CharT>
{
public:
    basic_dostream() : std::basic_ostream<CharT>(nullptr), m_buffer(std::make_unique<basic_debugbuf<CharT>>())
    {
        this->init(m_buffer.get());
    }
    basic_dostream(const basic_dostream&) = delete;
    basic_dostream& operator=(const basic_dostream&) = delete;

private:
    std::unique_ptr<basic_debugbuf<CharT>> m_buffer;
};

class DebugLog
{
public:
    DebugLog() = default;
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    std::ostream& DebuggerStream() { return m_narrowDebugger; }
    std::wostream& WideDebuggerStream() { return m_wideDebugger; }
    // The active log streams: the debugger streams until the console is opened.
    std::ostream& Log() { return *m_narrowLog; }
    std::wostream& WideLog() { return *m_wideLog; }

    // Text synced afterwards goes to the host (none: the local machine) and port as datagrams; a port of 0 or
    // less keeps it on the debugger. The destination of a socket made already stays.
    void SetUdpTarget(const char* host, std::int32_t port);
    const std::string& GetUdpHost() const { return m_udpHost; }
    std::int32_t GetUdpPort() const { return m_udpPort; }
    // Gives the process a console of 500 lines, attaches the standard files to it unbuffered and makes the
    // standard error streams the log streams.
    void OpenConsole();
    // "-DEBUG_CONSOLE" opens the console; "-DEBUG_CONSOLE:port:host" (up to the next blank) sets the UDP
    // target instead, when the port is 1 to 65535; any other port leaves the log as it is. The command line
    // is read upper-cased, so the switch may be written in any case and the host name is upper-cased.
    void ApplyCommandLine(const StringT<wchar_t, char>& commandLine);
    // One datagram of the text, in UTF-8 pieces of at most 1023 bytes cut between characters. The first use
    // makes the socket, its destination fixed from then on, and sends the launch banner. Failures are
    // silent.
    static void SendUdp(const char* host, std::int32_t port, const std::string& text);

private:
    basic_dostream<char> m_narrowDebugger;
    basic_dostream<wchar_t> m_wideDebugger;
    std::ostream* m_narrowLog = &m_narrowDebugger;
    std::wostream* m_wideLog = &m_wideDebugger;
    std::string m_udpHost;
    std::int32_t m_udpPort = -1;
};

// Defined with the start-up objects, so that it exists before the program's main function and outlives it.
extern DebugLog DebugLogInstance;

} // namespace Vosk
