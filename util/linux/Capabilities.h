#pragma once

#include <initializer_list>

// The process's own capabilities (see capabilities(7)), through the system
// calls themselves.

// The capabilities the event sources open with, by their numbers in
// capabilities(7), so that callers need no kernel header.
constexpr int kCapabilityNetAdmin = 12;
constexpr int kCapabilitySysAdmin = 21;
constexpr int kCapabilityPerfmon = 38;
constexpr int kCapabilityBpf = 39;

// Removes the capabilities (CAP_NET_ADMIN...) from the permitted, effective
// and inheritable sets of every thread started after this and of the calling
// thread, for good. True when they are gone (or were never there).
bool DropCapabilities(std::initializer_list<int> capabilities);

// Removes every capability from the calling thread's sets, for good: for
// threads that only copy or sample and must not keep what the program's
// own thread may still need. True when they are gone.
bool DropEveryCapabilityOfThisThread();

// True when the calling thread holds the capability in its effective set.
bool HasCapability(int nCapability);
