/*
 * Rewrites the installers' log lines as sentences through one table. Each line is compared with
 * the known prefixes, and what follows the prefix is put between the words the table gives. A line
 * with no match is passed on unchanged, so the report has as many entries as the log.
 */
#include "SetupReport.h"

#include <string_view>

namespace tessel::setup
{

namespace
{

// The views point at string literals, which live as long as the program.
struct Sentence
{
    std::string_view prefix;
    std::string_view before;
    std::string_view after;
};

// The log's line prefixes and the words around what follows them.
constexpr Sentence kSentences[] = {
    {"runtime x86: command ", "The x86 runtime installer ran: ", ""},
    {"runtime x86: exit ", "The x86 runtime installer ended with exit code ", ""},
    {"runtime x64: command ", "The x64 runtime installer ran: ", ""},
    {"runtime x64: exit ", "The x64 runtime installer ended with exit code ", ""},
    {"msiexec: command ", "The package installer ran: ", ""},
    {"msiexec: settings backup: ", "  the backup of the driver settings was ", " while it ran"},
    {"msiexec: monitor service controls:", "  the monitor service had received the controls:", ""},
    {"msiexec: package writable by others: ", "  the package could be changed by others: ", ""},
    {"msiexec: restored settings: ", "  settings restored from the backup: ", ""},
    {"msiexec: installed ", "The package installer installed ", ""},
    {"msiexec: removed ", "The package installer removed ", ""},
};

} // namespace

std::vector<std::string> DescribeInstallerLog(const std::vector<std::string>& log)
{
    std::vector<std::string> report;
    for (const std::string& line : log)
    {
        std::string described = line;
        for (const Sentence& sentence : kSentences)
        {
            if (line.starts_with(sentence.prefix))
            {
                const std::string rest = line.substr(sentence.prefix.size());
                described = std::string(sentence.before) + (rest.empty() ? " none" : rest) +
                            std::string(sentence.after);
                break;
            }
        }
        report.push_back(described);
    }
    return report;
}

} // namespace tessel::setup
