/*
 * Checks the package record both ways: what FormatPackage writes must parse back unchanged, and
 * texts that are no package must be refused with a reason.
 */
#include "InstallerPackage.h"

#include <gtest/gtest.h>

namespace tessel::installer
{
namespace
{

TEST(InstallerPackage, ReadsBackWhatItWrites)
{
    // The exit code is not 0, so a parser that dropped it could not pass on the default.
    const InstallerPackage package{"{B1A0C9D2-3E4F-4A5B-8C6D-7E8F9A0B1C24}", "Corvid Tessel Driver", "1.4.2",
                                   3010};
    std::string error;
    const auto read = ParsePackage(FormatPackage(package), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->productCode, package.productCode);
    EXPECT_EQ(read->productName, package.productName);
    EXPECT_EQ(read->version, package.version);
    EXPECT_EQ(read->exitCode, 3010u);
}

TEST(InstallerPackage, RefusesWhatIsNoPackage)
{
    const std::string header = std::string(kPackageSignature) + "\n";
    // In order: wrong signature, no exit code, trailing letter in the exit code, no product code,
    // and a line without '='. Together they reach each error return of ParsePackage.
    for (const std::string& text : {std::string("MZ\x90"), header + "ProductCode={X}\nVersion=1\n",
                                    header + "ProductCode={X}\nVersion=1\nExitCode=12a\n",
                                    header + "Version=1\nExitCode=0\n", header + "ProductCode\n"})
    {
        std::string error;
        EXPECT_FALSE(ParsePackage(text, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace tessel::installer
