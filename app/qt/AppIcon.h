#pragma once

#include <QIcon>

// The application icon, in every size the program carries.
QIcon TrellowIcon();
