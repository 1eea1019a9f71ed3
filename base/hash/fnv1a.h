#ifndef BASE_HASH_FNV1A_H_
#define BASE_HASH_FNV1A_H_

#include <cstdint>
#include <string_view>

namespace base {

// 32-bit FNV-1a over the bytes of a text (no terminator). Names in the task graph and
// keys of the setup context are identified by this hash alone.
constexpr uint32_t kFnv1aOffsetBasis = 2166136261u;
constexpr uint32_t kFnv1aPrime = 16777619u;

constexpr uint32_t Fnv1aHash(std::string_view bytes) {
  uint32_t hash = kFnv1aOffsetBasis;
  for (char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnv1aPrime;
  }
  return hash;
}

static_assert(Fnv1aHash("") == 0x811C9DC5u);
static_assert(Fnv1aHash("a") == 0xE40C292Cu);

}  // namespace base

#endif  // BASE_HASH_FNV1A_H_
