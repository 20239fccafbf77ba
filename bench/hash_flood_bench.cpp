// Texts that other users choose, crafted to collide under the standard
// library's unkeyed hash, against random texts of the same length: the time
// to add them to the command-line table (CInternedTexts) and to a
// std::unordered_map keyed by them (the name table of CHistory), each
// with the unkeyed std::hash the tables used before and with the keyed hash
// they use now, side by side in one run:
//   build/release/bench/hash_flood_bench [TEXTS [BYTES]]
// (12,000 texts of 4,096 bytes, a command line's most, unless told).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tests/support/StdHashCollisions.h"
#include "util/InternedTexts.h"
#include "util/KeyedHash.h"

namespace {

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CInternedTexts' table as it was: open addressing over std::hash, the
// texts kept as the caller's views.
class COpenTableStdHash {
public:
    uint32_t Add(std::string_view text) {
        if ((m_vecTexts.size() + 1) * 4 > m_vecSlots.size() * 3) {
            m_vecSlots.assign(m_vecSlots.empty() ? 1024 : m_vecSlots.size() * 2, 0);
            for (size_t i = 0; i < m_vecTexts.size(); ++i) {
                m_vecSlots[SlotOf(m_vecTexts[i])] = static_cast<uint32_t>(i + 1);
            }
        }
        const size_t nSlot = SlotOf(text);
        if (m_vecSlots[nSlot] == 0) {
            m_vecTexts.push_back(text);
            m_vecSlots[nSlot] = static_cast<uint32_t>(m_vecTexts.size());
        }
        return m_vecSlots[nSlot] - 1;
    }

private:
    size_t SlotOf(std::string_view text) const {
        const size_t nMask = m_vecSlots.size() - 1;
        for (size_t nSlot = std::hash<std::string_view>()(text) & nMask;;
             nSlot = (nSlot + 1) & nMask) {
            if (m_vecSlots[nSlot] == 0 || m_vecTexts[m_vecSlots[nSlot] - 1] == text) {
                return nSlot;
            }
        }
    }

    std::vector<std::string_view> m_vecTexts;
    std::vector<uint32_t> m_vecSlots;
};

template <typename Table>
double SecondsToAdd(const std::vector<std::string>& vecTexts) {
    Table table;
    const double dStart = Seconds();
    for (const std::string& strText : vecTexts) {
        table.Add(strText);
    }
    return Seconds() - dStart;
}

template <typename Hash>
struct SMapTable {
    std::unordered_map<std::string_view, uint32_t, Hash> map;
    void Add(std::string_view text) { map.emplace(text, static_cast<uint32_t>(map.size())); }
};

}  // namespace

int main(int argc, char** argv) {
    const size_t nTexts = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 12000;
    const size_t nBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4096;
    const std::vector<std::string> vecCrafted = TextsCollidingUnderStdHash(nTexts, nBytes);
    if (vecCrafted.size() != nTexts) {
        std::fprintf(stderr,
                     "no colliding texts: BYTES must be a multiple of 8, at least 16, and the "
                     "standard library GNU libstdc++ on a 64-bit machine\n");
        return 2;
    }
    std::mt19937_64 random(32);
    std::vector<std::string> vecRandom;
    for (size_t i = 0; i < nTexts; ++i) {
        std::string strText = vecCrafted[i];
        for (size_t j = nBytes - 16; j < nBytes; ++j) {
            strText[j] = static_cast<char>(random());
        }
        vecRandom.push_back(std::move(strText));
    }
    std::printf("adding %zu texts of %zu bytes (wall seconds)\n", nTexts, nBytes);
    std::printf("%-44s %12s %12s\n", "table", "crafted", "random");
    const auto row = [&](const char* pszTable, auto fnAdd) {
        const double dCrafted = fnAdd(vecCrafted);
        const double dRandom = fnAdd(vecRandom);
        std::printf("%-44s %12.3f %12.3f\n", pszTable, dCrafted, dRandom);
    };
    row("command lines, before (std::hash)", SecondsToAdd<COpenTableStdHash>);
    row("command lines, now (CInternedTexts, keyed)", SecondsToAdd<CInternedTexts>);
    row("names, before (unordered_map, std::hash)",
        SecondsToAdd<SMapTable<std::hash<std::string_view>>>);
    row("names, now (unordered_map, CKeyedHash)", SecondsToAdd<SMapTable<CKeyedHash>>);
    return 0;
}
