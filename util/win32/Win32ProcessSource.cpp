#include "util/ProcessBindings.h"
#include "util/ProcessListSource.h"
#include "util/ProcessPlatform.h"

IProcessSource& DefaultProcessSource() {
    static CProcessListSource s_source(DefaultProcessPlatform(), CProcessBindings::Global());
    return s_source;
}
