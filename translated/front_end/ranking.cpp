// The players' ranking at the end of a multiplayer match: pointers to their
// set-up records, best score first, and whether first and last place are clear.
#include "front_end/front_end.h"

namespace game {

namespace {
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;

constexpr uint32_t k_player_count = 0x800CD23E, k_first_record = 0x800CD251, k_record_bytes = 18;
constexpr uint32_t k_score = 6;
constexpr uint32_t k_ranked = 0x80104040, k_ranking = 0x80104048, k_ranking_capacity = 4;
constexpr uint32_t k_clear_winner = 0x800C0D58, k_clear_last = 0x800C0D5C;

uint8_t score_of(uint8_t* rdram, uint32_t i) { return read_u8(rdram, read_u32(rdram, k_ranking + 4 * i) + k_score); }
}  // namespace

// player_rank_sort 0x0040C2A0  (no arguments)
// The ranking holds four records, so a stored player count beyond four (a
// restored save) ranks the first four. With fewer than two players ranked the
// two flags compare the entries beside the ranking: nothing reads them then.
void player_rank_sort(uint8_t* rdram, kalvo_context*) {
    const int8_t stored = kalvo::read_s8(rdram, k_player_count);
    write_u32(rdram, k_ranked, static_cast<uint32_t>(static_cast<int32_t>(stored)));
    const uint32_t n = stored <= 0 ? 0 : (U32(stored) > k_ranking_capacity ? k_ranking_capacity : U32(stored));
    for (uint32_t i = 0; i < n; ++i) write_u32(rdram, k_ranking + 4 * i, k_first_record + k_record_bytes * i);
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t k = j + 1; k < n; ++k)
            if (score_of(rdram, j) < score_of(rdram, k)) {
                const uint32_t t = read_u32(rdram, k_ranking + 4 * j);
                write_u32(rdram, k_ranking + 4 * j, read_u32(rdram, k_ranking + 4 * k));
                write_u32(rdram, k_ranking + 4 * k, t);
            }
    if (n < 2) return;
    write_u32(rdram, k_clear_winner, score_of(rdram, 0) != score_of(rdram, 1) ? 1 : 0);
    write_u32(rdram, k_clear_last, score_of(rdram, n - 1) != score_of(rdram, n - 2) ? 1 : 0);
}

}  // namespace game
