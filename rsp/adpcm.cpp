#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t frame_bytes = 9;
constexpr uint32_t state_bytes = 32;
// A count of at most 65535 bytes decodes at most this many frames.
constexpr uint32_t max_frames = 2048;

// The compressed frames as plain bytes, taken in one pass when no output of the
// command can overwrite them, else frame by frame as the decoding reaches them.
class FrameBytes {
public:
    FrameBytes(const Dmem& d, uint32_t in, uint32_t frames, bool whole) : m_dmem(d), m_in(in) {
        const uint32_t first = Dmem::offset(in) & ~3u;
        m_whole = whole;
        if (!m_whole) return;
        // Bytes in reverse order within each word: swap the half-words, then the
        // bytes of each half-word.
        const uint8_t* from = d.raw() + first;
        const uint32_t words = (Dmem::offset(in) - first + frame_bytes * frames + 15) / 16;
        for (uint32_t i = 0; i < words; ++i) {
            const __m128i v = Dmem::swap_pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m_bytes + 16 * i),
                             _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
        }
        m_start = Dmem::offset(in) - first;
    }
    // The nine bytes of frame k (and seven more that are not used).
    const uint8_t* frame(uint32_t k) {
        if (m_whole) return m_bytes + m_start + frame_bytes * k;
        for (uint32_t i = 0; i < frame_bytes; ++i) m_bytes[i] = m_dmem.u8(m_in + frame_bytes * k + i);
        return m_bytes;
    }

private:
    const Dmem& m_dmem;
    uint32_t m_in;
    bool m_whole;
    uint32_t m_start = 0;
    alignas(16) static inline uint8_t m_bytes[frame_bytes * max_frames + 32];
};

// A predictor's matrix outlives the command: it is made again only when its
// codebook rows, the residual weight or the scale differ from the last ones it
// was made from (the codebook is reloaded often, mostly with the same rows).
class Predictors {
public:
    const FilterMatrix& get(const Dmem& d, uint32_t index, int16_t residual_weight, int32_t output_scale) {
        Entry& e = m_entries[index];
        const uint32_t row = codebook + 32 * index;
        const __m128i a = d.load8(row), b = d.load8(row + 16);
        const bool same = e.made && e.residual_weight == residual_weight && e.output_scale == output_scale &&
                          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, e.a), _mm_cmpeq_epi16(b, e.b))) == 0xFFFF;
        if (!same) {
            e.matrix = FilterMatrix(a, b, b, residual_weight, output_scale);
            e.a = a;
            e.b = b;
            e.residual_weight = residual_weight;
            e.output_scale = output_scale;
            e.made = true;
        }
        return e.matrix;
    }

private:
    struct Entry {
        FilterMatrix matrix;
        __m128i a, b;
        int16_t residual_weight;
        int32_t output_scale;
        bool made = false;
    };
    Entry m_entries[16];
};

// Where the decoded blocks go: plain stores when the outputs are whole words
// that do not wrap, else DMEM's own.
struct WordOutput {
    uint8_t* at;
    void store(uint32_t offset, __m128i y) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + offset), Dmem::swap_pairs(y));
    }
};
struct WrappingOutput {
    Dmem* d;
    uint32_t at;
    void store(uint32_t offset, __m128i y) const { d->store8(at + offset, y); }
};

struct Decoder {
    __m128i masks, mults;
    int16_t residual_weight;
    int32_t output_scale;

    // Frames 0 .. frames-1; `before` holds the state's last two samples in lanes
    // 6 and 7. The frames' blocks go from offset 32 of the output, the `span`
    // bytes from `first` (a DMEM offset). Each frame takes its predictor's rows
    // as DMEM holds them then; rows that no output can land on hold still, and
    // their predictor is looked up once.
    template <class Output>
    void run(const Dmem& d, FrameBytes& input, uint32_t frames, __m128i before, uint32_t first, uint32_t span,
             const Output& out) const {
        static Predictors predictors;
        const FilterMatrix* matrices[16];
        uint32_t fixed = 0;
        for (uint32_t k = 0; k < frames; ++k) {
            const uint8_t* bytes = input.frame(k);
            const uint32_t scale = bytes[0] >> 4;
            const uint32_t index = bytes[0] & 0xF;
            if (!(fixed & (1u << index))) {
                matrices[index] = &predictors.get(d, index, residual_weight, output_scale);
                const uint32_t row = codebook + 32 * index;
                if (first + span <= dmem_bytes && (first + span <= row || row + 32 <= first)) fixed |= 1u << index;
            }
            const FilterMatrix& predictor = *matrices[index];
            // The frame's four byte pairs, big-endian, each spread over four lanes:
            // pairs 0 and 1 for the first eight samples, 2 and 3 for the second.
            const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 1));
            const __m128i pairs = _mm_or_si128(_mm_slli_epi16(raw, 8), _mm_srli_epi16(raw, 8));
            const __m128i spread = _mm_unpacklo_epi16(pairs, pairs);
            const __m128i shift = _mm_cvtsi32_si128(scale < 12 ? static_cast<int>(12 - scale) : 0);
            const __m128i r0 = _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpacklo_epi32(spread, spread), masks), mults), shift);
            const __m128i r1 = _mm_sra_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_unpackhi_epi32(spread, spread), masks), mults), shift);
            const __m128i y0 = predictor.run(before, r0);
            out.store(32 + 32 * k, y0);
            before = predictor.run(y0, r1);
            out.store(48 + 32 * k, before);
        }
    }
};

}  // namespace

void adpcm_decode(Task& t, uint32_t w0, uint32_t w1) {
    Dmem& d = t.dmem;
    const uint32_t flags = flags_of(w0);
    const uint32_t in = d.u16(param::in);
    const uint32_t out = d.u16(param::out);
    const uint32_t state = segmented(t, w1);

    d.store8(out, _mm_setzero_si128());
    d.store8(out + 16, _mm_setzero_si128());
    if (!(flags & flag_init)) dma_read(t, (flags & flag_loop) ? d.u32(param::loop_address) : state, out, state_bytes);

    // The data segment's masks and multipliers move code e mod 4 of a byte pair
    // to bits 12-15; C0[5] weighs the residual, C0[4] scales the sum.
    const __m128i masks_and_mults = d.load8(adpcm_masks);
    Decoder decoder;
    decoder.masks = _mm_unpacklo_epi64(masks_and_mults, masks_and_mults);
    decoder.mults = _mm_unpackhi_epi64(masks_and_mults, masks_and_mults);
    decoder.residual_weight = d.s16(c0_vector + 10);
    decoder.output_scale = d.s16(c0_vector + 8);

    const uint32_t count = d.u16(param::count);
    const uint32_t frames = (count + 31) / 32;
    const uint32_t out_bytes = 32 + 32 * frames;
    const uint32_t in_first = Dmem::offset(in) & ~3u;
    const uint32_t in_bytes = (Dmem::offset(in) - in_first + frame_bytes * frames + 15) & ~15u;
    const uint32_t out_first = Dmem::offset(out);
    // The frames can be read at once when they do not wrap and no output lands on them.
    const bool whole = in_first + in_bytes <= dmem_bytes && out_first + out_bytes <= dmem_bytes &&
                       (out_first + out_bytes <= in_first || in_first + in_bytes <= out_first);
    FrameBytes input(d, in, frames, whole);
    const __m128i before = d.load8(out + 16);  // the state's last two samples in lanes 6 and 7
    if (Dmem::whole_words(out, out_bytes)) {
        decoder.run(d, input, frames, before, out_first, out_bytes, WordOutput{d.raw() + out_first});
    } else {
        decoder.run(d, input, frames, before, out_first, out_bytes, WrappingOutput{&d, out});
    }
    dma_write(t, out + 32 * frames, state, state_bytes);  // the last frame, or the state itself
}

}  // namespace fh::asp
