/*
 * Builds the icon from one embedded PNG for each listed size.
 */
#include "app/qt/AppIcon.h"

QIcon TrellowIcon() {
    QIcon icon;
    for (const int nSize : {16, 24, 32, 48, 256}) {
        icon.addFile(QStringLiteral(":/icons/trellow-%1.png").arg(nSize), QSize(nSize, nSize));
    }
    return icon;
}
