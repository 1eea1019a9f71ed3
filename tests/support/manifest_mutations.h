#ifndef TESTS_SUPPORT_MANIFEST_MUTATIONS_H_
#define TESTS_SUPPORT_MANIFEST_MUTATIONS_H_

#include <random>
#include <string>
#include <string_view>

namespace test_support {

// Ways to break a manifest, as a damaged disk, a half-written file or a hostile program
// would.
enum Mutation {
  kCutShort,
  kDoubledAttribute,
  kDeepNesting,
  kNonUtf8Bytes,
  kHugeValue,
  kEntities,
  kSplicedFragments,
  kMutationCount,
};

// `sample` broken in the given way, the details drawn from `random`; the sample's lists
// should hold a "</Regsvr>" and at least one "path" attribute.
std::string Mutated(std::string_view sample, Mutation mutation, std::mt19937& random);

}  // namespace test_support

#endif  // TESTS_SUPPORT_MANIFEST_MUTATIONS_H_
