/*
 * Compares a finding's compact JSON with whole strings, so key names, key order and the
 * compatibility word are pinned together.
 */
#include "formats/domain/api_finding.hpp"

#include <gtest/gtest.h>

#include "base/value/json_writer.hpp"

namespace quorvel::domain {
namespace {

TEST(ApiFinding, KeysInOrderWithTheRuleLeftOutWhenAbsent) {
  ApiFinding finding{"/paths/~1a", std::nullopt, Compatibility::NonBreaking, "Path added"};
  EXPECT_EQ(value::to_compact_json(to_value(finding)),
            R"({"path":"/paths/~1a","compatibility":"nonBreaking","description":"Path added"})");
  // Setting the rule on the same finding must add its key in second place, between path and
  // compatibility.
  finding.rule_id = "path-added";
  EXPECT_EQ(value::to_compact_json(to_value(finding)),
            R"({"path":"/paths/~1a","ruleId":"path-added","compatibility":"nonBreaking","description":"Path added"})");
}

}  // namespace
}  // namespace quorvel::domain
