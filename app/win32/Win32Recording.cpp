#include <memory>

#include "app/WindowsRecording.h"
#include "util/win32/Win32DetailsSource.h"
#include "util/win32/Win32ProcessWaits.h"

CWindowsRecording MakeWindowsRecording(IProcessSource& source) {
    // Only the build's own source names real processes to read facts of and
    // to wait on.
    if (&source != &DefaultProcessSource()) {
        return CWindowsRecording(source, nullptr, nullptr);
    }
    return CWindowsRecording(source, std::make_unique<CWin32DetailsSource>(source),
                             std::make_unique<CWin32ProcessWaits>());
}
