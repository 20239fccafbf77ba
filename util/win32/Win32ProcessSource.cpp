/*
 * Builds the default process source on first use, over the platform and global bindings.
 */
#include "util/winproc/ProcessBindings.h"
#include "util/winproc/ProcessListSource.h"
#include "util/winproc/ProcessPlatform.h"

IProcessSource& DefaultProcessSource() {
    static CProcessListSource s_source(DefaultProcessPlatform(), CProcessBindings::Global());
    return s_source;
}
