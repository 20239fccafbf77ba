#pragma once

#include <initializer_list>

// The process's own capabilities (see capabilities(7)), through the system
// calls themselves.

// Removes the capabilities (CAP_NET_ADMIN...) from the permitted, effective
// and inheritable sets of every thread started after this and of the calling
// thread, for good. True when they are gone (or were never there).
bool DropCapabilities(std::initializer_list<int> capabilities);

// True when the calling thread holds the capability in its effective set.
bool HasCapability(int nCapability);
