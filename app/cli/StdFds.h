#pragma once

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no descriptor the program opens later (Qt's event
// notifier, the signal pipe, a CSV file) takes the number and receives
// output meant for the terminal. Call it first in main, before anything
// opens a file. False when one could not be opened.
bool OpenMissingStdFds();
