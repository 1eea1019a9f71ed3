/*
 * Produces damaged copies of a manifest sample. Mutated copies the sample and applies the one
 * mutation the caller names. Every size, position and choice is drawn through Pick from the
 * caller's generator, so the same seed gives the same output. kMutationCount returns the sample
 * unchanged.
 */
#include "tests/support/manifest_mutations.h"

#include <iterator>
#include <vector>

namespace test_support {

namespace {

// Uniform over 0 to count-1, so count must not be zero; Pick(random, 2) gives 0 or 1.
size_t Pick(std::mt19937& random, size_t count) {
  return std::uniform_int_distribution<size_t>(0, count - 1)(random);
}

}  // namespace

std::string Mutated(std::string_view sample, Mutation mutation, std::mt19937& random) {
  std::string xml(sample);
  // Found before any change is made; only kDeepNesting uses it, placing the nested elements just
  // before that closing tag.
  const size_t regsvr_end = xml.find("</Regsvr>");
  switch (mutation) {
    case kCutShort:
      // Keeps a prefix that is always shorter than the sample and may be empty.
      xml.resize(Pick(random, xml.size()));
      break;
    case kDoubledAttribute: {
      static constexpr const char* kAttributes[] = {" path=\"", " type=\"", " versionnum=\"",
                                                    " name=\"", " rootkey=\""};
      const std::string attribute = kAttributes[Pick(random, std::size(kAttributes))];
      std::vector<size_t> positions;
      for (size_t at = xml.find(attribute); at != std::string::npos;
           at = xml.find(attribute, at + 1)) {
        positions.push_back(at);
      }
      // Inserting before an existing attribute of the same name leaves that element carrying it
      // twice, as in path="x" path="...".
      if (!positions.empty()) xml.insert(positions[Pick(random, positions.size())],
                                         attribute + "x\"");
      break;
    }
    case kDeepNesting: {
      // Between 50 and 20049 levels, left unclosed in half the draws.
      const size_t depth = 50 + Pick(random, 20000);
      const bool closed = Pick(random, 2) == 0;
      std::string nested;
      for (size_t i = 0; i < depth; ++i) nested += "<Moudle type=\"DLL\" path=\"a\">";
      if (closed) {
        for (size_t i = 0; i < depth; ++i) nested += "</Moudle>";
      }
      xml.insert(regsvr_end, nested);
      break;
    }
    case kNonUtf8Bytes:
      for (size_t i = 0, count = 1 + Pick(random, 20); i < count; ++i) {
        // Overwrites bytes with values from 0x80 to 0xFF; in one draw of four it also plants a
        // NUL.
        xml[Pick(random, xml.size())] = static_cast<char>(0x80 + Pick(random, 0x80));
      }
      if (Pick(random, 4) == 0) xml[Pick(random, xml.size())] = '\0';
      break;
    case kHugeValue: {
      static constexpr const char* kPieces[] = {"$intallpath$", "$common$", "a", "\\", "&amp;",
                                                "$intallpath$$common$"};
      std::string value;
      // Between 1 and 1048576 characters, built from whole pieces, so the result may run past the
      // target by part of a piece.
      const size_t size = 1 + Pick(random, 1 << 20);
      while (value.size() < size) value += kPieces[Pick(random, std::size(kPieces))];
      const size_t at = xml.find("path=\"") + 6;
      xml.insert(at, value);
      break;
    }
    case kEntities: {
      std::string doctype =
          "<!DOCTYPE Uninstall [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;\">";
      // Each level refers four times to the one below, so lol9 expands to 4^9 = 262144 copies of
      // "lol".
      for (int level = 2; level < 10; ++level) {
        const std::string below = "&lol" + std::to_string(level - 1) + ";";
        doctype += "<!ENTITY lol" + std::to_string(level) + " \"" + below + below + below +
                   below + "\">";
      }
      doctype += "]>\n";
      static constexpr const char* kReferences[] = {"&lol9;", "&#xFFFFFFFF;", "&#0;",
                                                    "&#xD800;", "&#99999999999;", "&amp",
                                                    "&;", "&#x;", "&unknown;"};
      xml.insert(xml.find("<Uninstall>"), doctype);
      for (size_t i = 0, count = 1 + Pick(random, 5); i < count; ++i) {
        // Searches from a random point for the next path attribute, and falls back to the middle
        // of the text when none follows.
        const size_t at = xml.find("path=\"", Pick(random, xml.size()));
        const std::string reference = kReferences[Pick(random, std::size(kReferences))];
        xml.insert(at == std::string::npos ? xml.size() / 2 : at + 6, reference);
      }
      break;
    }
    case kSplicedFragments: {
      static constexpr const char* kFragments[] = {
          "<", ">", "/>", "</Moudle>", "<Moudle", "<!--", "-->", "<![CDATA[", "]]>", "\"",
          "=", "<?", "?>", "<Files>", "</Uninstall>", "<Key rootkey=", "&", "\xEF\xBB\xBF"};
      for (size_t i = 0, count = 1 + Pick(random, 10); i < count; ++i) {
        // The position may equal the size, so a fragment can also land at the very end.
        xml.insert(Pick(random, xml.size() + 1), kFragments[Pick(random, std::size(kFragments))]);
      }
      break;
    }
    case kMutationCount:
      break;
  }
  return xml;
}

}  // namespace test_support
