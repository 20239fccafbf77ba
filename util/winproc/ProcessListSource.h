#pragma once

#include "util/ProcessSource.h"
#include "util/winproc/ProcessBindings.h"
#include "util/winproc/ProcessPlatform.h"

// The process source of Windows: one CProcessList per snapshot, over a
// module-loader platform and a binding table (the system's, or a test's).
class CProcessListSource : public IProcessSource {
public:
    CProcessListSource(IProcessPlatform& platform, CProcessBindings& bindings)
        : m_platform(platform), m_bindings(bindings) {}

    bool TakeSnapshot(CProcessSnapshot& snapshot) override;

private:
    IProcessPlatform& m_platform;
    CProcessBindings& m_bindings;
};
