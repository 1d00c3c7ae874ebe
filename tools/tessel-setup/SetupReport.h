// What the installers did, told from the log they keep (InstallerLog.h) for a person reading tessel-setup's
// output.
#pragma once

#include <string>
#include <vector>

namespace tessel::setup
{

// One sentence per log line, in order: the runtime installers with their command lines and exit codes, the
// package installer's command line, what it found while it ran (the settings backup, the monitor service's
// notices), the settings it restored and its exit code. Lines it does not know are given as they stand.
std::vector<std::string> DescribeInstallerLog(const std::vector<std::string>& log);

} // namespace tessel::setup
