// A fake resource cache for the animation tests, on the neighbour fakes: data
// keyed by ROM address; a queued miss answers 0 until the test delivers it, and
// delivering runs the load's completion handler through the function lookup
// (a0 its argument, a1 the slot, as the loader passes its load request, whose
// first word holds the entry); a waiting
// res_get delivers at once. Entries are real 40-byte res_entry records in
// console memory with their reference counts; res_alloc_block, res_replace and
// res_unpack (plain data kept in place) work on them, and switches make the
// allocation or the unpacking fail.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "support/neighbour_fakes.h"

namespace anim_test {

class FakeResCache {
public:
    explicit FakeResCache(fh_test::Fakes& fakes);

    // The data a load of this ROM address brings.
    void provide(uint32_t rom, const std::vector<uint8_t>& data);
    // Completes the queued load of this ROM address; false when none is queued.
    bool deliver(uint32_t rom);
    bool queued(uint32_t rom) const { return m_pending.count(rom) != 0; }
    // The slot of a resource id (0 before its first load) and the entry in it.
    uint32_t slot(uint32_t rom) const;
    uint32_t entry(uint32_t rom) const;
    // References res_get handed out and res_release has not taken back.
    int outstanding() const { return m_outstanding; }

    bool fail_alloc = false;
    bool fail_unpack = false;
    int loads = 0;  // loads queued or made
    int freed = 0;  // entries res_replace dropped

private:
    struct Pending {
        uint32_t handler, argument;
    };
    uint32_t alloc(uint32_t bytes);
    uint32_t new_entry(uint32_t size);
    uint32_t slot_for(uint32_t rom);
    void load(uint32_t rom, const Pending& p);
    void res_get(uint8_t* rdram, kalvo_context* ctx);

    uint8_t* m_rdram;
    uint32_t m_next = 0x80700000;
    std::map<uint32_t, std::vector<uint8_t>> m_data;
    std::map<uint32_t, uint32_t> m_slots;
    std::map<uint32_t, Pending> m_pending;
    int m_outstanding = 0;
};

}  // namespace anim_test
