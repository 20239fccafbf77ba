/*
 * Turns a missing or unreachable display into a single readable line. MissingDisplayReason judges
 * from the settings alone, without trying to connect; CDisplayStartGuard covers the attempt itself
 * by swapping Qt's message handler for StartMessageHandler and putting the old one back at its
 * end. The guard hands the program name and the old handler over in file statics, so only one may
 * live at a time.
 */
#include "app/qt/DisplayStart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <QtGlobal>

#include "util/TerminalText.h"

namespace {

const char* s_pszProgram = "trellow";
QtMessageHandler s_pfnPrevious = nullptr;

std::string EnvironmentValue(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue != nullptr ? pszValue : "";
}

// "DISPLAY=':0'" and the like, for those of the variables that are set.
std::string SetVariables(std::initializer_list<const char*> names) {
    std::string strNames;
    for (const char* pszName : names) {
        const std::string strValue = EnvironmentValue(pszName);
        // A variable set to an empty string counts as not set.
        if (!strValue.empty()) {
            strNames += (strNames.empty() ? "" : ", ") + std::string(pszName) + "='" +
                        EscapeForTerminal(strValue) + "'";
        }
    }
    return strNames;
}

void StartMessageHandler(QtMsgType eType, const QMessageLogContext& context,
                         const QString& strMessage) {
    // Tested before the category, so that a fatal message is reported whatever category it
    // carries.
    if (eType == QtFatalMsg) {
        const std::string strNames =
            SetVariables({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"});
        std::fprintf(stderr, "%s: cannot connect to the display%s%s%s\n", s_pszProgram,
                     strNames.empty() ? "" : " (", strNames.c_str(), strNames.empty() ? "" : ")");
        std::fflush(stderr);
        // Ends at once: no destructors or exit handlers run, and Qt does not get to abort.
        std::_Exit(1);
    }
    if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) {
        return;  // the plugin's attempts; the fatal message says it in one line
    }
    s_pfnPrevious(eType, context, strMessage);
}

}  // namespace

std::string MissingDisplayReason(bool bPlatformArgument) {
    if (bPlatformArgument ||
        !SetVariables({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}).empty()) {
        return "";
    }
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set); trellow-cli records "
           "processes without one";
}

CDisplayStartGuard::CDisplayStartGuard(const char* pszProgram) {
    // Only the pointer is kept, so the name must outlive the guard.
    s_pszProgram = pszProgram;
    s_pfnPrevious = qInstallMessageHandler(StartMessageHandler);
}

CDisplayStartGuard::~CDisplayStartGuard() {
    qInstallMessageHandler(s_pfnPrevious);
}
