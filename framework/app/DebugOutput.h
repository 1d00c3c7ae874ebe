// LDebugOutput: the program's debug output. Text written to its debugger streams goes to the debugger
// (OutputDebugStringA for narrow text, OutputDebugStringW for wide text) each time the stream is flushed.
#pragma once

#include "foundation/StringT.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Vosk
{

// Collects a stream's text and hands it to the debugger in one piece when the stream is flushed.
template <typename CharT> class basic_debugbuf : public std::basic_streambuf<CharT>
{
public:
    using int_type = typename std::basic_streambuf<CharT>::int_type;
    using traits_type = typename std::basic_streambuf<CharT>::traits_type;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
        {
            m_pending.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const CharT* text, std::streamsize count) override
    {
        m_pending.append(text, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override;

private:
    std::basic_string<CharT> m_pending;
};

template <> int basic_debugbuf<char>::sync();
template <> int basic_debugbuf<wchar_t>::sync();

// An output stream over a basic_debugbuf of its own, which it deletes when destroyed. Text not yet flushed
// is handed to the debugger then, so nothing written is lost.
template <typename CharT> class basic_dostream : public std::basic_ostream<CharT>
{
public:
    basic_dostream() : std::basic_ostream<CharT>(nullptr), m_buffer(new basic_debugbuf<CharT>())
    {
        this->init(m_buffer.get());
    }
    ~basic_dostream() override { m_buffer->pubsync(); }

    basic_dostream(const basic_dostream&) = delete;
    basic_dostream& operator=(const basic_dostream&) = delete;

private:
    std::unique_ptr<basic_debugbuf<CharT>> m_buffer;
};

class LDebugOutput
{
public:
    LDebugOutput() = default;
    LDebugOutput(const LDebugOutput&) = delete;
    LDebugOutput& operator=(const LDebugOutput&) = delete;

    std::ostream& DebuggerStream() { return m_narrowDebugger; }
    std::wostream& WideDebuggerStream() { return m_wideDebugger; }
    // The current log streams: the debugger streams until the debug console is opened.
    std::ostream& Log() { return *m_narrowLog; }
    std::wostream& WideLog() { return *m_wideLog; }

    // Where the program's start-up options send the log instead of the debugger: no host name and port -1
    // unless they set one.
    const StringT<char, wchar_t>& GetRemoteHost() const { return m_remoteHost; }
    std::int32_t GetRemotePort() const { return m_remotePort; }

private:
    basic_dostream<char> m_narrowDebugger;
    basic_dostream<wchar_t> m_wideDebugger;
    std::ostream* m_narrowLog = &m_narrowDebugger;
    std::wostream* m_wideLog = &m_wideDebugger;
    StringT<char, wchar_t> m_remoteHost;
    std::int32_t m_remotePort = -1;
};

// Defined with the start-up objects.
extern LDebugOutput DebugOutput;

} // namespace Vosk
