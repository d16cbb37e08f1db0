#include "kalvo/keyed_hash.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kalvo {
namespace {

// XXH3 takes a secret of at least 136 bytes; a longer one costs nothing per
// short key and spreads long keys' stripes over more secret bytes.
constexpr size_t secret_size = 192;

struct Secret {
    alignas(64) unsigned char bytes[secret_size];
    Secret() { draw(); }

    void draw() {
        size_t got = 0;
        while (got < secret_size) {
            const ssize_t n = getrandom(bytes + got, secret_size - got, 0);
            if (n > 0) {
                got += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        if (got == secret_size) return;
        // A kernel without getrandom: the device it stands for.
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            while (got < secret_size) {
                const ssize_t n = read(fd, bytes + got, secret_size - got);
                if (n > 0) {
                    got += static_cast<size_t>(n);
                } else if (!(n < 0 && errno == EINTR)) {
                    break;
                }
            }
            close(fd);
        }
        if (got == secret_size) return;
        // Neither answered (a sandbox denying both): a secret that still differs
        // per process and per run, from the clock and where things were placed.
        const uint64_t entropy[4] = {
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
            static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
            static_cast<uint64_t>(getpid()), reinterpret_cast<uint64_t>(this)};
        XXH3_generateSecret(bytes, secret_size, entropy, sizeof entropy);
    }
};

const Secret& secret() {
    // Drawn once, at the first hash of the process, before any table holds a key.
    static const Secret s;
    return s;
}

}  // namespace

uint64_t keyed_hash(const void* data, size_t size) {
    return XXH3_64bits_withSecret(data, size, secret().bytes, secret_size);
}

uint64_t keyed_hash(uint64_t value) {
    unsigned char bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    return XXH3_64bits_withSecret(bytes, sizeof bytes, secret().bytes, secret_size);
}

uint64_t keyed_hash(uint64_t value, std::string_view text) {
    // Keys of ordinary length are joined on the stack and hashed in one call;
    // longer ones go through the streaming state, which hashes alike.
    unsigned char joined[256];
    if (text.size() <= sizeof joined - sizeof value) {
        std::memcpy(joined, &value, sizeof value);
        std::memcpy(joined + sizeof value, text.data(), text.size());
        return XXH3_64bits_withSecret(joined, sizeof value + text.size(), secret().bytes, secret_size);
    }
    XXH3_state_t state;
    XXH3_64bits_reset_withSecret(&state, secret().bytes, secret_size);
    XXH3_64bits_update(&state, &value, sizeof value);
    XXH3_64bits_update(&state, text.data(), text.size());
    return XXH3_64bits_digest(&state);
}

}  // namespace kalvo
