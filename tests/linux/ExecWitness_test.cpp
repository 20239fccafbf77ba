#include "util/linux/ExecWitness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ExecWitnessTest, APathAgreesWhenItsFileNameStartsAsTheKernelCutIt) {
    struct SCase {
        const char* pszCommand;
        const char* pszPath;
        bool bAgrees;
    };
    const SCase aCases[] = {
        {"true", "/usr/bin/true", true},
        {"true", "true", true},
        {"true", "/usr/bin/false", false},
        // A folder's name is no file name.
        {"bin", "/usr/bin/true", false},
        {"true", "/usr/bin/truest", false},
        {"truest", "/usr/bin/true", false},
        // Cut at 15 bytes: a longer name agrees by its start only.
        {"averyverylongna", "/opt/averyverylongname", true},
        {"averyverylongna", "/opt/averyverylongnames", true},
        {"averyverylongnb", "/opt/averyverylongname", false},
        // A memory file's name as its exec gives it.
        {"memfd:trellowme", "/memfd:trellowmemprog", true},
        {"memfd:trellowme", "/usr/bin/sudo", false},
        // Nothing to agree with.
        {"", "/usr/bin/", false},
        {"", "", false},
    };
    for (const SCase& test : aCases) {
        SCOPED_TRACE(std::string(test.pszCommand) + " / " + test.pszPath);
        SExecWitness witness;
        witness.bHasCommand = true;
        witness.strCommand = test.pszCommand;
        EXPECT_EQ(witness.CommandAgreesWith(test.pszPath, std::strlen(test.pszPath)), test.bAgrees);
    }
}

TEST(ExecWitnessTest, NoPathAgreesWithoutACommandName) {
    SExecWitness witness;
    witness.strCommand = "true";
    EXPECT_FALSE(witness.CommandAgreesWith("/usr/bin/true", 13));
}

}  // namespace
