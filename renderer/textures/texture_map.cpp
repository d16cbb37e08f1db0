/*
 * Keeps GPU textures in numbered slots spread over parallel arrays, with a hash map leading from a
 * hash to its slot and a list ordering slots by last use. add fills a slot, replace attaches a
 * replacement to it, use answers a draw and moves the slot to the list's front, and evict walks
 * from the back and frees slots for add. Replacement pointers are borrowed from replacementMap,
 * whose reference counts replace and evict adjust as slots change. No method here locks, so the
 * caller must already hold the texture-map mutex.
 */
#include "textures/texture_cache.h"

#include <algorithm>
#include <string>

namespace Vesmer {

TextureMap::~TextureMap() {
    // Resident textures are owned through their slots; replacements belong to the replacement
    // map, which releases them itself.
    for (Texture *texture : textures) {
        // The temporary owner deletes the texture at the end of the iteration; a free slot's null
        // is harmless.
        std::unique_ptr<Texture> owned(texture);
    }
}

void TextureMap::add(uint64_t hash, uint64_t creationFrame, std::unique_ptr<Texture> texture) {
    if (hashMap.count(hash) != 0) {
        // Each hash is queued once; a second upload of a resident one keeps the first, and the
        // new texture waits for the deferred deletion.
        evictedTextures.push_back(std::move(texture));
        return;
    }
    uint32_t slot;
    if (!freeIndices.empty()) {
        slot = freeIndices.back();
        freeIndices.pop_back();
    } else {
        // Each per-slot array grows by one element here, so that one index stays valid in all of
        // them.
        slot = uint32_t(textures.size());
        textures.push_back(nullptr);
        textureSizes.push_back({});
        replacements.push_back(nullptr);
        replacementSizes.push_back({});
        shiftHalf.push_back(false);
        referenced.push_back(false);
        scales.push_back({});
        hashes.push_back(0);
        versions.push_back(0);
        creationFrames.push_back(0);
        accessPositions.push_back(accessList.end());
    }
    hashMap[hash] = slot;
    // The size is read before release() below empties the pointer.
    textureSizes[slot] = {float(texture->width), float(texture->height), 1.0f};
    textures[slot] = texture.release();
    replacements[slot] = nullptr;
    shiftHalf[slot] = false;
    referenced[slot] = false;
    scales[slot] = {};
    hashes[slot] = hash;
    // Carried on from the slot's previous texture rather than reset, so a reused slot never shows
    // the version it had before.
    versions[slot]++;
    creationFrames[slot] = creationFrame;
    globalVersion++;
    // Creation counts as the first use, so a texture that is never drawn has a lifetime of 0 in
    // evict and goes after the minimum of 8 frames.
    accessList.push_front({slot, creationFrame});
    accessPositions[slot] = accessList.begin();
}

void TextureMap::replace(uint64_t hash, Texture *replacement, bool half, bool counted) {
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        return;
    }
    const uint32_t slot = found->second;
    // Also covers null replaced by null. The versions stay as they are and `counted` is ignored,
    // so a repeated call cannot count the same reference twice.
    if (replacements[slot] == replacement) {
        shiftHalf[slot] = half;
        return;
    }
    // The slot's counted use of the old replacement is given back before the pointer to it is
    // overwritten.
    if (referenced[slot] && replacements[slot] != nullptr) {
        replacementMap.removeReference(replacements[slot]);
    }
    replacements[slot] = replacement;
    shiftHalf[slot] = half;
    referenced[slot] = counted;
    versions[slot]++;
    globalVersion++;
    if (replacement == nullptr) {
        scales[slot] = {};
        replacementSizes[slot] = {};
        referenced[slot] = false;
        return;
    }
    const Texture *texture = textures[slot];
    // A texture of width or height 0 is decoded as 1 texel, so the scale divides by at least 1.
    const float width = float(std::max<uint32_t>(texture->width, 1));
    const float height = float(std::max<uint32_t>(texture->height, 1));
    // A 32x32 texture with a 128x64 replacement gets the scale {4, 2}.
    scales[slot] = {float(replacement->width) / width, float(replacement->height) / height};
    replacementSizes[slot] = {float(replacement->width), float(replacement->height), float(replacement->mipmaps)};
    if (counted) {
        replacementMap.addReference(replacement);
    }
}

bool TextureMap::use(uint64_t hash, uint64_t currentFrame, TextureUse &out) {
    out.scale = {};
    out.hasMipmaps = false;
    out.shiftHalf = false;
    out.hasReplacement = false;
    auto found = hashMap.find(hash);
    if (found == hashMap.end()) {
        out.slot = 0;
        return false;
    }
    const uint32_t slot = found->second;
    out.slot = slot;
    // With replacements switched off the slot keeps its replacement, and only the answer falls
    // back to the texture's own size and a scale of 1.
    const Texture *replacement = replacementMapEnabled ? replacements[slot] : nullptr;
    if (replacement != nullptr) {
        out.hasReplacement = true;
        out.scale = scales[slot];
        out.size = replacementSizes[slot];
        out.hasMipmaps = replacement->mipmaps >= 2;
        out.shiftHalf = shiftHalf[slot];
    } else {
        out.size = textureSizes[slot];
    }
    // The list stays sorted by moving the slot's element to the front; the other stored positions
    // stay valid because list iterators survive it.
    accessList.erase(accessPositions[slot]);
    accessList.push_front({slot, currentFrame});
    accessPositions[slot] = accessList.begin();
    return true;
}

bool TextureMap::evict(uint64_t currentFrame, std::vector<uint64_t> &evictedHashes) {
    evictedHashes.clear();
    auto it = accessList.end();
    // From the longest unused towards the front. A slot that stays does not end the walk, since
    // lifetimes differ and a more recently used slot may already have expired.
    while (it != accessList.begin()) {
        --it;
        const uint32_t slot = it->slot;
        const uint64_t lastUse = it->lastUse;
        // A texture may stay idle for as long as it was in use, held between 8 and 128 frames.
        // Created in frame 100 and last used in 120, it leaves at 140; last used in 103, its 3
        // becomes 8 and it leaves at 111.
        uint64_t lifetime = lastUse - creationFrames[slot];
        if (lifetime < 9) {
            lifetime = 8;
        } else if (lifetime >= 128) {
            lifetime = 128;
        }
        if (currentFrame - lastUse >= lifetime) {
            // Ownership passes to evictedTextures, which keeps the texture alive for work still
            // using it.
            evictedTextures.emplace_back(textures[slot]);
            textures[slot] = nullptr;
            scales[slot] = {};
            // Saved before the slot's hash is zeroed, as the map entry and the caller's list still
            // need it.
            const uint64_t hash = hashes[slot];
            hashes[slot] = 0;
            creationFrames[slot] = 0;
            freeIndices.push_back(slot);
            accessPositions[slot] = accessList.end();
            hashMap.erase(hash);
            evictedHashes.push_back(hash);
            // erase returns the element behind the removed one, so the decrement at the loop's top
            // goes on to the next one forward.
            it = accessList.erase(it);
            if (referenced[slot] && replacements[slot] != nullptr) {
                replacementMap.removeReference(replacements[slot]);
            }
            replacements[slot] = nullptr;
            shiftHalf[slot] = false;
            referenced[slot] = false;
        } else if (lastUse == currentFrame) {
            // Everything nearer the front was used in this frame too.
            break;
        }
    }
    return !evictedHashes.empty();
}

// Drops the slots' pointers without giving references back to replacementMap, so its counts are
// the caller's to deal with. Old scales and sizes may remain, but use ignores them while the
// replacement is null.
void TextureMap::clearReplacements() {
    for (uint32_t slot = 0; slot < replacements.size(); slot++) {
        if (replacements[slot] != nullptr) {
            replacements[slot] = nullptr;
            shiftHalf[slot] = false;
            referenced[slot] = false;
            versions[slot]++;
        }
    }
    globalVersion++;
}

Texture *TextureMap::getTexture(uint32_t slot) const {
    return slot < textures.size() ? textures[slot] : nullptr;
}

// Stops at the first broken rule, describes it in `failure` if given, and changes nothing else.
bool TextureMap::checkInvariants(std::string *failure) const {
    auto fail = [&](const std::string &message) {
        if (failure != nullptr) {
            *failure = message;
        }
        return false;
    };
    const size_t count = textures.size();
    if (textureSizes.size() != count || replacements.size() != count || replacementSizes.size() != count ||
        shiftHalf.size() != count || referenced.size() != count || scales.size() != count ||
        hashes.size() != count || versions.size() != count || creationFrames.size() != count ||
        accessPositions.size() != count) {
        return fail("slot arrays differ in length");
    }
    std::vector<uint32_t> listed(count, 0);
    for (const Access &access : accessList) {
        if (access.slot >= count) {
            return fail("access list names slot " + std::to_string(access.slot));
        }
        // Counted rather than flagged, so that a slot listed twice is noticed below.
        listed[access.slot]++;
    }
    std::vector<bool> free(count, false);
    for (uint32_t slot : freeIndices) {
        if (slot >= count || free[slot]) {
            return fail("free slot " + std::to_string(slot) + " out of range or twice");
        }
        free[slot] = true;
    }
    size_t resident = 0;
    for (uint32_t slot = 0; slot < count; slot++) {
        const std::string name = "slot " + std::to_string(slot);
        if (textures[slot] != nullptr) {
            resident++;
            // Two slots with the same hash fail here too, since the map can lead to only one of
            // them.
            auto found = hashMap.find(hashes[slot]);
            if (found == hashMap.end() || found->second != slot) {
                return fail(name + " is resident but its hash does not lead to it");
            }
            if (free[slot]) {
                return fail(name + " is resident and free");
            }
            // The comparison with end() must come before the position is dereferenced.
            if (listed[slot] != 1 || accessPositions[slot] == accessList.end() || accessPositions[slot]->slot != slot) {
                return fail(name + " is resident without exactly one access element");
            }
        } else {
            if (!free[slot]) {
                return fail(name + " is neither resident nor free");
            }
            if (listed[slot] != 0 || hashes[slot] != 0 || replacements[slot] != nullptr) {
                return fail(name + " is free but keeps state");
            }
        }
        for (const auto &evicted : evictedTextures) {
            if (evicted.get() == textures[slot] && textures[slot] != nullptr) {
                return fail(name + " holds an evicted texture");
            }
        }
    }
    // Every resident slot has found its own entry by now, so equal numbers mean that no entry is
    // left over for a texture that is gone.
    if (hashMap.size() != resident) {
        return fail("hash map and resident slots differ in number");
    }
    return true;
}

} // namespace Vesmer
