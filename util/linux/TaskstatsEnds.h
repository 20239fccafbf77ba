#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "util/linux/ExecWitness.h"
#include "util/linux/ProcessEventSource.h"

// What the kernel says of each process as it ends, from taskstats (generic
// netlink): its command name and, on Linux 6.1 and later, the device and
// inode of its program file. The kernel sends it before the process can be
// reaped, so a process already gone when its exec is looked at has its
// record queued here. Listening needs CAP_NET_ADMIN when it begins only.
//
// Reports no event itself (the process connector does): the caller reads
// it beside the connector and at each poll, and takes each record once.
// Records not taken are kept for two polls.
class CTaskstatsEnds : public IProcessEventSource {
public:
    CTaskstatsEnds();
    ~CTaskstatsEnds() override;
    CTaskstatsEnds(const CTaskstatsEnds&) = delete;
    CTaskstatsEnds& operator=(const CTaskstatsEnds&) = delete;

    // False when the kernel has no taskstats or refused the listener.
    bool IsReady() const { return m_nSocket >= 0; }

    int ReadyFd() const override { return m_nSocket; }
    // Notes the records of ended processes; reports no event.
    void ReadReady(std::vector<SProcessEvent>& vecEvents) override;
    // The record of the process's end, taken once.
    bool TakeEndedProgram(uint32_t dwProcessId, SExecWitness& witness) override;
    // Records older than the last poll go.
    void OnPoll() override;
    // The process's end was handled: its record is not needed.
    void ForgetProcess(uint32_t dwProcessId) override;

    // The same as ReadReady for one message already received (tests).
    void ReadMessage(const char* pData, size_t nLength);

    // Records kept in each of the two generations, at most.
    static constexpr size_t kMostRecords = 65536;

private:
    bool ResolveFamily();
    bool Register(bool bListen);
    bool Send(uint8_t nCommand, uint16_t nAttribute, const void* pValue, size_t nValue,
              uint16_t nFamily);
    // Waits for the kernel's answer to a request (an error code, or the
    // family's id); false when none came.
    bool Receive(std::vector<char>& vecAnswer);

    int m_nSocket = -1;
    uint16_t m_nFamily = 0;
    std::vector<char> m_vecCpus;  // the CPU list registered, NUL ended
    std::unordered_map<uint32_t, SExecWitness> m_mapRecent;
    std::unordered_map<uint32_t, SExecWitness> m_mapOlder;
    std::vector<char> m_vecBuffer;
};
