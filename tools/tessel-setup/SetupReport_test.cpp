/*
 * Feeds DescribeInstallerLog one log and compares the whole report, so the wording, the order and
 * the number of lines are checked at once.
 */
#include "SetupReport.h"

#include <gtest/gtest.h>

namespace
{

TEST(SetupReport, EachLogLineBecomesASentenceInOrder)
{
    // The monitor line has nothing after its colon and must come out as none, while the restored
    // settings line carries that word itself. The last line starts with msiexec but matches no
    // whole prefix, so it stays as it is.
    const std::vector<std::string> log = {
        "runtime x86: command C:\\Temp\\x\\vcredist_x86.exe /q /norestart",
        "runtime x86: exit 0",
        "msiexec: command C:\\Windows\\System32\\msiexec.exe /i \"C:\\p.msi\" /quiet",
        "msiexec: settings backup: present",
        "msiexec: monitor service controls:",
        "msiexec: restored settings: none",
        "msiexec: installed {B1A0C9D2-3E4F-4A5B-8C6D-7E8F9A0B1C24} 1.4.2 exit 3010",
        "msiexec: unknown option /x",
    };
    EXPECT_EQ(tessel::setup::DescribeInstallerLog(log),
              (std::vector<std::string>{
                  "The x86 runtime installer ran: C:\\Temp\\x\\vcredist_x86.exe /q /norestart",
                  "The x86 runtime installer ended with exit code 0",
                  "The package installer ran: C:\\Windows\\System32\\msiexec.exe /i \"C:\\p.msi\" /quiet",
                  "  the backup of the driver settings was present while it ran",
                  "  the monitor service had received the controls: none",
                  "  settings restored from the backup: none",
                  "The package installer installed {B1A0C9D2-3E4F-4A5B-8C6D-7E8F9A0B1C24} 1.4.2 exit 3010",
                  "msiexec: unknown option /x",
              }));
}

} // namespace
